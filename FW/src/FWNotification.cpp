#include "FWNotification.h"

#include "FWException.h"

std::string FWJoinNotificationTexts(const FWNotificationList& list, const std::string& separator) {
    std::string result;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += list[i].GetText();
    }
    return result;
}

FWPublisher::FWPublisher(const FWPublisher& other) {
    CopySubscribers(other);
}

FWPublisher::~FWPublisher() {
    UnsubscribeAll();
}

void FWPublisher::Subscribe(FWSubscriber* subscriber) {
    FW_CHECK(subscriber != nullptr);
    subscribers_.insert(subscriber);
    subscriber->publishers_.insert(this);
}

void FWPublisher::Unsubscribe(FWSubscriber* subscriber) {
    FW_CHECK(subscriber != nullptr);
    subscribers_.erase(subscriber);
    subscriber->publishers_.erase(this);
}

void FWPublisher::UnsubscribeAll() {
    while (!subscribers_.empty()) {
        Unsubscribe(*subscribers_.begin());
    }
}

void FWPublisher::CopySubscribers(const FWPublisher& source) {
    // Copy first: subscribing to ourselves must not disturb a walk over the source.
    const std::set<FWSubscriber*> subscribers = source.subscribers_;
    for (FWSubscriber* subscriber : subscribers) {
        Subscribe(subscriber);
    }
}

void FWPublisher::Publish(const FWNotification& notification) {
    // The successor is looked up after each call, so subscribers linked or unlinked
    // during the delivery are met or skipped by their place in the set.
    auto it = subscribers_.begin();
    while (it != subscribers_.end()) {
        FWSubscriber* current = *it;
        current->Notify(notification, this);
        it = subscribers_.upper_bound(current);
    }
}

void FWPublisher::PublishCode(int code) {
    Publish(FWNotification(code));
}

void FWPublisher::PublishText(const std::string& text, int code) {
    Publish(FWNotification(text, code));
}

FWSubscriber::~FWSubscriber() {
    UnsubscribeAll();
}

void FWSubscriber::SubscribeTo(FWPublisher* publisher) {
    FW_CHECK(publisher != nullptr);
    publisher->Subscribe(this);
}

void FWSubscriber::UnsubscribeAll() {
    while (!publishers_.empty()) {
        (*publishers_.begin())->Unsubscribe(this);
    }
}
