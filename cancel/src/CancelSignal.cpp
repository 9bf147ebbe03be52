/*
 * Keeps one stop request as a flag that the cancel calls set or clear and CancelRequested reads,
 * and counts living signals in an atomic.
 */
#include "kelvo/cancel/CancelSignal.h"

#include <atomic>

namespace kelvo {

namespace {
std::atomic<long> g_alive{0};
}

CancelSignal::CancelSignal() {
    ++g_alive;
}
CancelSignal::~CancelSignal() {
    --g_alive;
}

void CancelSignal::Cancel() {
    requested_ = true;
}

void CancelSignal::RequestCancel(bool bCancel) {
    if (!bCancel) {
        requested_ = false;
        return;
    }
    // A no from the confirmation also clears a request already standing.
    requested_ = confirm_ ? confirm_() : true;
}

void CancelSignal::Reset() {
    requested_ = false;
}

void CancelSignal::SetConfirmation(std::function<bool()> confirm) {
    confirm_ = std::move(confirm);
}

bool CancelSignal::CancelRequested() const {
    return requested_;
}

long CancelSignalObjectCount() {
    return g_alive.load();
}

}  // namespace kelvo
