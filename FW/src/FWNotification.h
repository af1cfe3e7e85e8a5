// Notifications: the one record for messages, and the publish/subscribe pair.
#pragma once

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

    bool HasSubscribers() const { return !subscribers_.empty(); }

private:
    friend class FWSubscriber;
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
