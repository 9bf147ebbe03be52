/*
 * Checks how a cancel request, an optional yes/no question and the host's own cancel settle the
 * state that CancelRequested reads. RequestCancel(true) puts the question when one is installed
 * and its answer becomes the state, while Cancel sets it directly. The last test counts live
 * signal objects.
 */
#include "kelvo/cancel/CancelSignal.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kelvo/CSyncEngine.h"

namespace {

using kelvo::CancelSignal;

TEST(CancelSignal, RequestStandsWithoutAQuestion) {
    CancelSignal s;
    EXPECT_FALSE(s.CancelRequested());
    s.RequestCancel(true);
    EXPECT_TRUE(s.CancelRequested());
    s.RequestCancel(false);
    EXPECT_FALSE(s.CancelRequested()) << "RequestCancel(False) withdraws";
}

TEST(CancelSignal, InstalledQuestionDecides) {
    struct Case {
        bool answer;
        bool requested;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        CancelSignal s;
        int asked = 0;
        s.SetConfirmation([&] {
            ++asked;
            return c.answer;
        });
        s.RequestCancel(true);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(s.CancelRequested(), c.requested) << "answer " << c.answer;
        EXPECT_EQ(s.CancelRequested(), c.requested) << "reading does not ask again";
        EXPECT_EQ(asked, 1);
    }
}

// The answer replaces the state, so a no also clears a cancel that was already standing.
TEST(CancelSignal, AnsweredNoAfterAHostCancelLetsTheRunGoOn) {
    CancelSignal s;
    s.Cancel();
    EXPECT_TRUE(s.CancelRequested());
    s.SetConfirmation([] { return false; });
    s.RequestCancel(true);
    EXPECT_FALSE(s.CancelRequested());
}

TEST(CancelSignal, HostCancelResetAndRemovedQuestion) {
    CancelSignal s;
    s.SetConfirmation([] { return false; });
    s.Cancel();  // the host's command does not ask
    EXPECT_TRUE(s.CancelRequested());
    s.Reset();
    EXPECT_FALSE(s.CancelRequested());
    // An empty function removes the question, which would otherwise answer no again and leave the
    // request unset.
    s.SetConfirmation({});
    s.RequestCancel(true);
    EXPECT_TRUE(s.CancelRequested()) << "without a question the request stands";
}

TEST(CancelSignal, AFailingQuestionIsRaised) {
    CancelSignal s;
    // The body only throws, so without the written return type the lambda would return void.
    s.SetConfirmation([]() -> bool { throw std::runtime_error("no terminal"); });
    EXPECT_THROW(s.RequestCancel(true), std::runtime_error);
    EXPECT_FALSE(s.CancelRequested());
}

TEST(CancelSignal, ObjectsAreCounted) {
    // Counts are compared with this starting value, so signals alive elsewhere don't matter.
    const long before = kelvo::CancelSignalObjectCount();
    {
        CancelSignal a;
        kelvo::CSyncEngine e;  // makes its own
        EXPECT_EQ(kelvo::CancelSignalObjectCount(), before + 2);
    }
    // Leaving the block destroys the engine, which must release its signal too.
    EXPECT_EQ(kelvo::CancelSignalObjectCount(), before);
}

}  // namespace
