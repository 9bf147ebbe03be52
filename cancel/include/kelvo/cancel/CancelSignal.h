#pragma once

#include <functional>
#include <memory>
#include <string>

#define KVCNCL_API __attribute__((visibility("default")))

namespace kelvo {

// The cancel signal (library KvCncl, type library KelvoCan) shared by the
// engine and its host. The host connects its own cancel command to it; the
// engine asks it after a confirmation was closed without OK and between the
// records of a copy pass. Members in interface order.
class KVCNCL_API CancelSignal {
  public:
    CancelSignal();
    virtual ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // 1: the host's cancel command (a Stop button, Ctrl+C): the run stops at
    //    the engine's next check, without a question.
    virtual void Cancel();
    // 2: asks for the run to stop. With a confirmation installed (4), the
    //    request stands only when it answers yes; otherwise it stands.
    //    RequestCancel(false) withdraws a standing request.
    virtual void RequestCancel(bool bCancel);
    // 3: clears the signal for a new run.
    virtual void Reset();
    // 4: installs the question put when a cancellation is requested
    //    (for example "Stop the synchronization?"); it returns True to stop.
    //    An empty function removes it.
    virtual void SetConfirmation(std::function<bool()> confirm);
    // 5: whether the run is to stop.
    virtual bool CancelRequested() const;

  private:
    bool requested_ = false;
    std::function<bool()> confirm_;
};

using CancelSignalPtr = std::shared_ptr<CancelSignal>;

// Objects of this library still alive (for the component runtime's
// can-unload-now answer).
KVCNCL_API long CancelSignalObjectCount();

}  // namespace kelvo
