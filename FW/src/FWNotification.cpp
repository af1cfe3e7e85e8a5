#include "FWNotification.h"

#include "FWException.h"

#include <condition_variable>
#include <mutex>
#include <thread>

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

namespace {

// One delivery in progress: a publisher calling a subscriber's Notify on a thread.
struct Delivery {
    const FWPublisher* publisher;
    const FWSubscriber* subscriber;
    std::thread::id thread;
};

// The lock of every link set, and the deliveries that run outside it.
std::mutex gLinkLock;
std::condition_variable gDeliveryEnded;
std::vector<Delivery> gDeliveries;

bool DeliveredElsewhere(const FWPublisher* publisher, const FWSubscriber* subscriber) {
    const std::thread::id self = std::this_thread::get_id();
    for (const Delivery& delivery : gDeliveries) {
        if (delivery.publisher == publisher && delivery.subscriber == subscriber && delivery.thread != self) {
            return true;
        }
    }
    return false;
}

// Records a delivery for its lifetime; taken and released under the link lock.
class DeliveryRecord {
public:
    DeliveryRecord(const FWPublisher* publisher, const FWSubscriber* subscriber)
        : delivery_{publisher, subscriber, std::this_thread::get_id()} {
        gDeliveries.push_back(delivery_);
    }
    DeliveryRecord(const DeliveryRecord&) = delete;
    DeliveryRecord& operator=(const DeliveryRecord&) = delete;
    ~DeliveryRecord() {
        for (auto it = gDeliveries.begin(); it != gDeliveries.end(); ++it) {
            if (it->publisher == delivery_.publisher && it->subscriber == delivery_.subscriber &&
                it->thread == delivery_.thread) {
                gDeliveries.erase(it);
                break;
            }
        }
        gDeliveryEnded.notify_all();
    }

private:
    Delivery delivery_;
};

}  // namespace

FWPublisher::FWPublisher(const FWPublisher& other) {
    CopySubscribers(other);
}

FWPublisher::~FWPublisher() {
    UnsubscribeAll();
}

void FWPublisher::Link(FWSubscriber* subscriber) {
    subscribers_.insert(subscriber);
    subscriber->publishers_.insert(this);
}

void FWPublisher::Unlink(FWSubscriber* subscriber) {
    subscribers_.erase(subscriber);
    subscriber->publishers_.erase(this);
}

void FWPublisher::Subscribe(FWSubscriber* subscriber) {
    FW_CHECK(subscriber != nullptr);
    const std::lock_guard<std::mutex> guard(gLinkLock);
    Link(subscriber);
}

void FWPublisher::Unsubscribe(FWSubscriber* subscriber) {
    FW_CHECK(subscriber != nullptr);
    std::unique_lock<std::mutex> lock(gLinkLock);
    UnlinkAndWait(lock, subscriber);
}

void FWPublisher::UnlinkAndWait(std::unique_lock<std::mutex>& lock, FWSubscriber* subscriber) {
    // Unlinked first, so that no new delivery starts; then the running ones end. Only the
    // pointers' values are compared while waiting: either side may go meanwhile.
    Unlink(subscriber);
    gDeliveryEnded.wait(lock, [this, subscriber] { return !DeliveredElsewhere(this, subscriber); });
}

void FWPublisher::UnsubscribeAll() {
    std::unique_lock<std::mutex> lock(gLinkLock);
    while (!subscribers_.empty()) {
        UnlinkAndWait(lock, *subscribers_.begin());
    }
}

void FWPublisher::CopySubscribers(const FWPublisher& source) {
    const std::lock_guard<std::mutex> guard(gLinkLock);
    // Copy first: subscribing to ourselves must not disturb a walk over the source.
    const std::set<FWSubscriber*> subscribers = source.subscribers_;
    for (FWSubscriber* subscriber : subscribers) {
        Link(subscriber);
    }
}

bool FWPublisher::HasSubscribers() const {
    const std::lock_guard<std::mutex> guard(gLinkLock);
    return !subscribers_.empty();
}

void FWPublisher::Publish(const FWNotification& notification) {
    // The successor is looked up after each call, so subscribers linked or unlinked
    // during the delivery are met or skipped by their place in the set.
    std::unique_lock<std::mutex> lock(gLinkLock);
    auto it = subscribers_.begin();
    while (it != subscribers_.end()) {
        FWSubscriber* current = *it;
        {
            const DeliveryRecord record(this, current);
            lock.unlock();
            try {
                current->Notify(notification, this);
            } catch (...) {
                lock.lock();
                throw;
            }
            lock.lock();
        }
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
    std::unique_lock<std::mutex> lock(gLinkLock);
    while (!publishers_.empty()) {
        (*publishers_.begin())->UnlinkAndWait(lock, this);
    }
}
