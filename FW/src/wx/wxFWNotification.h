// The bridge that carries framework notifications from a worker thread to a window: a subscriber
// that posts each notification as an event to the target's queue, which the GUI thread empties.
#pragma once

#include <wx/event.h>

#include <atomic>

#include "FWNotification.h"

class wxFWNotificationEvent;
wxDECLARE_EVENT(wxEVT_FW_NOTIFICATION, wxFWNotificationEvent);

// Carries a copy of one notification; not a command event, so it stays with its target.
class wxFWNotificationEvent : public wxEvent {
public:
    // The default notification: empty text, code 0, severity Info.
    wxFWNotificationEvent();
    explicit wxFWNotificationEvent(const FWNotification& notification);

    wxEvent* Clone() const override;
    FWNotification GetNotification() const { return m_notification; }

private:
    FWNotification m_notification;

    wxDECLARE_DYNAMIC_CLASS(wxFWNotificationEvent);
};

typedef void (wxEvtHandler::*wxFWNotificationEventFunction)(wxFWNotificationEvent&);
#define wxFWNotificationEventHandler(func) wxEVENT_HANDLER_CAST(wxFWNotificationEventFunction, func)
// Static event table entry for any id.
#define EVT_FW_NOTIFICATION(func) wx__DECLARE_EVT0(wxEVT_FW_NOTIFICATION, wxFWNotificationEventHandler(func))

// Subscribe it to a publisher after setting the target. Notify runs on the publisher's thread and
// only queues an event (the queue has its own lock). Deleting the forwarder unlinks it and waits
// for a Notify that another thread is running, so after the delete nothing reaches the target:
// delete it before its target goes.
class wxFWNotificationForwarder : public FWSubscriber {
public:
    wxFWNotificationForwarder() = default;
    ~wxFWNotificationForwarder() override;

    void Notify(const FWNotification& notification, FWPublisher* publisher) override;

    // Not owned; null forwards nothing.
    std::atomic<wxEvtHandler*> m_target{nullptr};
};
