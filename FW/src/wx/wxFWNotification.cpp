/*
 * Wraps a framework notification in a toolkit event, so that a forwarder called on a publisher's
 * thread can queue it for a window; each event carries its own copy of the notification.
 */
#include "wxFWNotification.h"

wxDEFINE_EVENT(wxEVT_FW_NOTIFICATION, wxFWNotificationEvent);

wxIMPLEMENT_DYNAMIC_CLASS(wxFWNotificationEvent, wxEvent);

wxFWNotificationEvent::wxFWNotificationEvent() : wxEvent(0, wxEVT_FW_NOTIFICATION) {}

wxFWNotificationEvent::wxFWNotificationEvent(const FWNotification& notification)
    : wxEvent(0, wxEVT_FW_NOTIFICATION), m_notification(notification) {}

wxEvent* wxFWNotificationEvent::Clone() const {
    return new wxFWNotificationEvent(*this);
}

wxFWNotificationForwarder::~wxFWNotificationForwarder() {
    // Here, while Notify still belongs to this class: a worker may be inside it right now.
    UnsubscribeAll();
}

void wxFWNotificationForwarder::Notify(const FWNotification& notification, FWPublisher*) {
    // The target is read once, so a target that another thread changes meanwhile is either used
    // whole or skipped.
    wxEvtHandler* const target = m_target.load();
    if (target != nullptr) {
        target->QueueEvent(new wxFWNotificationEvent(notification));
    }
}
