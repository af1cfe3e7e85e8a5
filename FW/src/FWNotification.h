// Notifications: the one record for messages, and the publish/subscribe pair.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

enum class FWNotificationSeverity : int {
    FatalError = 0,
    Error = 1,
    Warning = 2,
    Info = 3,
    Debug = 4,
    Trace = 5,
    Event = 6,
};

class FWNotification {
public:
    FWNotification() = default;
    FWNotification(const std::string& text, int code,
                   FWNotificationSeverity severity = FWNotificationSeverity::Event)
        : text_(text), code_(code), severity_(severity) {}
    explicit FWNotification(int code) : code_(code), severity_(FWNotificationSeverity::Event) {}
    virtual ~FWNotification() = default;

    std::string GetText() const { return text_; }
    int GetCode() const { return code_; }
    FWNotificationSeverity GetSeverity() const { return severity_; }

private:
    std::string text_;
    int code_ = 0;
    FWNotificationSeverity severity_ = FWNotificationSeverity::Info;
};

using FWNotificationList = std::vector<FWNotification>;

// The texts of the notifications in order, with the separator between each two.
std::string FWJoinNotificationTexts(const FWNotificationList& list, const std::string& separator);

class FWSubscriber;

// Delivers notifications synchronously, on the publishing thread, to every subscriber in
// the order of their addresses. Links are recorded on both sides; either may die first.
//
// The links of all publishers and subscribers are guarded by one lock, which is never held
// while a subscriber's Notify runs. Unlinking a subscriber (Unsubscribe, or the destruction of
// either side) waits until a delivery to it that runs on another thread has returned, so a
// subscriber may be deleted while a worker publishes to it. A subscriber that other threads
// publish to unlinks itself in its own destructor (before its Notify is gone), and its Notify
// must never wait for the thread that unlinks it.
class FWPublisher {
public:
    FWPublisher() = default;
    // The copy starts with the source's subscribers; the source keeps its own links.
    FWPublisher(const FWPublisher& other);
    // Assignment leaves the links of both sides as they are.
    FWPublisher& operator=(const FWPublisher&) { return *this; }
    virtual ~FWPublisher();

    void Subscribe(FWSubscriber* subscriber);
    void Unsubscribe(FWSubscriber* subscriber);
    void UnsubscribeAll();
    void CopySubscribers(const FWPublisher& source);

    void Publish(const FWNotification& notification);
    void PublishCode(int code);
    void PublishText(const std::string& text, int code);

    bool HasSubscribers() const;

private:
    friend class FWSubscriber;
    // Callers hold the link lock.
    void Link(FWSubscriber* subscriber);
    void Unlink(FWSubscriber* subscriber);
    void UnlinkAndWait(std::unique_lock<std::mutex>& lock, FWSubscriber* subscriber);
    std::set<FWSubscriber*> subscribers_;
};

class FWSubscriber {
public:
    FWSubscriber() = default;
    // A copy listens to nothing: links belong to the object that made them.
    FWSubscriber(const FWSubscriber&) {}
    FWSubscriber& operator=(const FWSubscriber&) { return *this; }
    virtual ~FWSubscriber();

    virtual void Notify(const FWNotification& notification, FWPublisher* publisher) = 0;

    void SubscribeTo(FWPublisher* publisher);
    void UnsubscribeAll();

private:
    friend class FWPublisher;
    std::set<FWPublisher*> publishers_;
};
