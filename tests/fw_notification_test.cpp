/*
 * Tests FWNotification values and the links between FWPublisher and FWSubscriber: delivery order,
 * duplicate and removed links, links dropped when either side is destroyed, copies of a publisher,
 * exceptions from a subscriber, links changed during a delivery, and unlinking while another
 * thread delivers. Recorder logs "name:code" into a shared vector and can run an action inside
 * Notify, which lets a test change links mid-delivery or throw. Fixture keeps three Recorders in
 * one array, so r0, r1 and r2 have rising addresses and the expected order is fixed. Gate holds a
 * delivery on a worker thread so a test can act while it is under way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FWException.h"
#include "FWNotification.h"
#include "source_location.h"

namespace {

// Records what it receives; optional actions run inside Notify.
class Recorder : public FWSubscriber {
public:
    Recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void Notify(const FWNotification& n, FWPublisher* publisher) override {
        // Logs before the action runs, so a subscriber that throws is still in the log.
        log_->push_back(name_ + ":" + std::to_string(n.GetCode()));
        lastPublisher = publisher;
        last = n;
        if (action) {
            action();
        }
    }
    std::function<void()> action;
    FWPublisher* lastPublisher = nullptr;
    FWNotification last;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// Subscribers live in one array so that their addresses, and so the delivery order, are known.
struct Fixture {
    std::vector<std::string> log;
    Recorder r[3] = {{&log, "r0"}, {&log, "r1"}, {&log, "r2"}};
};

TEST(Notification, ConstructorsSetTextCodeAndSeverity) {
    // The default is empty text, code 0 and Info; each constructor given a code defaults to Event.
    const FWNotification empty;
    EXPECT_EQ(empty.GetText(), "");
    EXPECT_EQ(empty.GetCode(), 0);
    EXPECT_EQ(empty.GetSeverity(), FWNotificationSeverity::Info);

    const FWNotification event("text", 7);
    EXPECT_EQ(event.GetText(), "text");
    EXPECT_EQ(event.GetSeverity(), FWNotificationSeverity::Event);

    const FWNotification warning("w", 1, FWNotificationSeverity::Warning);
    EXPECT_EQ(warning.GetSeverity(), FWNotificationSeverity::Warning);

    const FWNotification code(9);
    EXPECT_EQ(code.GetText(), "");
    EXPECT_EQ(code.GetCode(), 9);
    EXPECT_EQ(code.GetSeverity(), FWNotificationSeverity::Event);
}

TEST(Notification, JoinTextsPutsSeparatorBetweenNeighbours) {
    // Empty texts still get separators on both sides.
    EXPECT_EQ(FWJoinNotificationTexts({}, ", "), "");
    EXPECT_EQ(FWJoinNotificationTexts({FWNotification("a", 1)}, ", "), "a");
    EXPECT_EQ(FWJoinNotificationTexts({FWNotification("a", 1), FWNotification("", 2), FWNotification("c", 3)},
                                      ", "),
              "a, , c");
}

TEST(PublishSubscribe, PublisherWithoutSubscribersReturnsAtOnce) {
    FWPublisher publisher;
    // With no subscribers, publishing just returns and nothing is linked.
    publisher.PublishCode(1);
    EXPECT_FALSE(publisher.HasSubscribers());
}

TEST(PublishSubscribe, DeliversInAddressOrderWithPublisherAndFields) {
    Fixture f;
    FWPublisher publisher;
    // Subscribed out of order, the middle one through its own SubscribeTo; delivery still runs r0,
    // r1, r2.
    publisher.Subscribe(&f.r[2]);
    publisher.Subscribe(&f.r[0]);
    f.r[1].SubscribeTo(&publisher);
    publisher.PublishText("hello", 5);
    EXPECT_EQ(f.log, (std::vector<std::string>{"r0:5", "r1:5", "r2:5"}));
    EXPECT_EQ(f.r[1].lastPublisher, &publisher);
    EXPECT_EQ(f.r[1].last.GetText(), "hello");
    EXPECT_EQ(f.r[1].last.GetSeverity(), FWNotificationSeverity::Event);
}

TEST(PublishSubscribe, PublishCodeGivesEmptyTextAndEventSeverity) {
    Fixture f;
    FWPublisher publisher;
    publisher.Subscribe(&f.r[0]);
    publisher.PublishCode(9);
    EXPECT_EQ(f.r[0].last.GetText(), "");
    EXPECT_EQ(f.r[0].last.GetCode(), 9);
    EXPECT_EQ(f.r[0].last.GetSeverity(), FWNotificationSeverity::Event);
}

TEST(PublishSubscribe, SubscribingTwiceDeliversOnceAndOneUnlinkRemoves) {
    Fixture f;
    FWPublisher publisher;
    publisher.Subscribe(&f.r[0]);
    // A second Subscribe of the same subscriber adds no second link, so one Unsubscribe empties
    // the publisher.
    publisher.Subscribe(&f.r[0]);
    publisher.PublishCode(1);
    EXPECT_EQ(f.log.size(), 1u);
    publisher.Unsubscribe(&f.r[0]);
    publisher.PublishCode(2);
    EXPECT_EQ(f.log.size(), 1u);
}

TEST(PublishSubscribe, DestroyingEitherSideRemovesBothLinks) {
    std::vector<std::string> log;
    auto publisher = std::make_unique<FWPublisher>();
    auto other = std::make_unique<FWPublisher>();
    {
        // Linked to two publishers; leaving the block destroys it, which must clear it from both.
        Recorder shortLived(&log, "s");
        publisher->Subscribe(&shortLived);
        other->Subscribe(&shortLived);
    }
    publisher->PublishCode(1);
    other->PublishCode(1);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(publisher->HasSubscribers());

    Recorder survivor(&log, "v");
    publisher->Subscribe(&survivor);
    // survivor is declared after other, so it is destroyed first and unlinks itself while other
    // still exists.
    publisher.reset();
    // The subscriber no longer points at the dead publisher: its destructor would crash otherwise.
    other->Subscribe(&survivor);
    other->PublishCode(3);
    EXPECT_EQ(log, (std::vector<std::string>{"v:3"}));
}

TEST(PublishSubscribe, CopiedPublisherReachesTheSourcesSubscribers) {
    Fixture f;
    FWPublisher source;
    source.Subscribe(&f.r[0]);
    source.Subscribe(&f.r[1]);
    // The copy takes the source's links, so both deliver to r0 and r1.
    FWPublisher copy(source);
    copy.PublishCode(1);
    source.PublishCode(2);
    EXPECT_EQ(f.log, (std::vector<std::string>{"r0:1", "r1:1", "r0:2", "r1:2"}));
}

TEST(PublishSubscribe, ThrowingSubscriberEndsDelivery) {
    Fixture f;
    FWPublisher publisher;
    for (auto& r : f.r) {
        publisher.Subscribe(&r);
    }
    // r1 throws after logging, so r2 is never reached and the exception leaves PublishCode.
    f.r[1].action = [] { FW_THROW(FWEOperationFailed, "notify", "boom"); };
    EXPECT_THROW(publisher.PublishCode(4), FWEOperationFailed);
    EXPECT_EQ(f.log, (std::vector<std::string>{"r0:4", "r1:4"}));
}

TEST(PublishSubscribe, LinksChangedDuringDeliveryFollowSetOrder) {
    struct Case {
        const char* name;
        std::vector<int> initial;  // subscribed before the delivery
        int actor;                 // whose Notify changes the links
        int target;                // linked or unlinked by the actor
        bool link;
        std::vector<std::string> expected;
    };
    // Linking a subscriber whose address lies after the one being called gets it called in this
    // delivery, one before does not; unlinking a later one skips it; unlinking an earlier one
    // leaves the rest of the walk intact.
    const Case cases[] = {
        {"later subscriber linked is called", {0, 1}, 0, 2, true, {"r0:1", "r1:1", "r2:1"}},
        {"earlier subscriber linked is not called", {1}, 1, 0, true, {"r1:1"}},
        {"later subscriber unlinked is not called", {0, 2}, 0, 2, false, {"r0:1"}},
        {"earlier subscriber unlinked keeps the walk", {0, 1, 2}, 1, 0, false, {"r0:1", "r1:1", "r2:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FWPublisher publisher;
        for (int i : c.initial) {
            publisher.Subscribe(&f.r[i]);
        }
        Recorder* target = &f.r[c.target];
        const bool link = c.link;
        // target and link are copied and publisher is taken by reference; the action runs inside
        // the actor's Notify.
        f.r[c.actor].action = [&publisher, target, link] {
            if (link) {
                publisher.Subscribe(target);
            } else {
                publisher.Unsubscribe(target);
            }
        };
        publisher.PublishCode(1);
        EXPECT_EQ(f.log, c.expected);
    }
}

// Holds every Notify on a worker until released; tells when one has begun.
class Gate : public FWSubscriber {
public:
    // Unlinks while the mutex and condition variable still exist, since they are destroyed before
    // any base destructor runs.
    ~Gate() override { UnsubscribeAll(); }
    void Notify(const FWNotification&, FWPublisher*) override {
        std::unique_lock<std::mutex> lock(mutex_);
        inside_ = true;
        changed_.notify_all();
        // Signals first so WaitUntilInside can return, then waits at most 20 seconds for Open so a
        // failing test does not hang.
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
        inside_ = false;
        ++calls_;
    }
    bool WaitUntilInside() {
        std::unique_lock<std::mutex> lock(mutex_);
        // False when no Notify began within 20 seconds.
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return inside_; });
    }
    void Open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool IsInside() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return inside_;
    }
    int Calls() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool open_ = false;
    int calls_ = 0;
};

TEST(PublishSubscribe, UnlinkingWaitsForADeliveryRunningOnAnotherThread) {
    FWPublisher publisher;
    Gate gate;
    publisher.Subscribe(&gate);
    std::thread worker([&] { publisher.PublishCode(1); });
    // The worker's delivery is now held inside Notify.
    ASSERT_TRUE(gate.WaitUntilInside());
    std::atomic<bool> unlinked{false};
    std::thread unlinker([&] {
        publisher.Unsubscribe(&gate);
        // Returns only once the Notify that was running has left.
        EXPECT_FALSE(gate.IsInside());
        unlinked = true;
    });
    // The unlink cannot end while the delivery is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After 50 ms the unlinker must still be blocked in Unsubscribe.
    EXPECT_FALSE(unlinked);
    gate.Open();
    unlinker.join();
    worker.join();
    EXPECT_TRUE(unlinked);
    // The held delivery finished exactly once and the unlink took effect.
    EXPECT_EQ(gate.Calls(), 1);
    EXPECT_FALSE(publisher.HasSubscribers());
}

TEST(PublishSubscribe, ASubscriberDeletedWhileAWorkerPublishesIsNeverCalledAfterwards) {
    // Each subscriber records into its own slot, checked after its deletion.
    FWPublisher publisher;
    std::atomic<bool> stop{false};
    // Publishes without pause so deliveries overlap each round's Unsubscribe.
    std::thread worker([&] {
        while (!stop) {
            publisher.PublishCode(1);
        }
    });
    std::vector<std::string> log;
    for (int round = 0; round < 300; ++round) {
        auto subscriber = std::make_unique<Recorder>(&log, "r");
        std::atomic<bool> alive{true};
        std::atomic<int> lateCalls{0};
        subscriber->action = [&alive, &lateCalls] {
            if (!alive) {
                ++lateCalls;
            }
        };
        publisher.Subscribe(subscriber.get());
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        // Any call after Unsubscribe returns counts as late, since alive turns false right after.
        publisher.Unsubscribe(subscriber.get());
        alive = false;
        subscriber->action = nullptr;
        subscriber.reset();
        EXPECT_EQ(lateCalls, 0);
        log.clear();
    }
    stop = true;
    worker.join();
}

TEST(PublishSubscribe, ASubscriberMayUnlinkItselfDuringItsOwnDelivery) {
    Fixture f;
    FWPublisher publisher;
    publisher.Subscribe(&f.r[0]);
    publisher.Subscribe(&f.r[1]);
    // r0 unlinks itself from inside its own Notify on a worker thread; this must neither block nor
    // stop r1's delivery.
    f.r[0].action = [&] { publisher.Unsubscribe(&f.r[0]); };
    std::thread worker([&] { publisher.PublishCode(4); });
    worker.join();
    EXPECT_EQ(f.log, (std::vector<std::string>{"r0:4", "r1:4"}));
    // r1 stays linked.
    EXPECT_TRUE(publisher.HasSubscribers());
}

TEST(PublishSubscribe, NullArgumentsRaiseInternalErrorNamingThePlace) {
    FWPublisher publisher;
    try {
        publisher.Subscribe(nullptr);
        FAIL() << "no exception";
    } catch (const FWEInternal& e) {
        EXPECT_EQ(e.GetCode(), FWCodeInternal);
        // The text must point at FWNotification.cpp as the place of the error.
        EXPECT_TRUE(IsInternalErrorIn(e.GetText(), "FW/src/FWNotification.cpp"));
    }
    EXPECT_THROW(publisher.Unsubscribe(nullptr), FWEInternal);
    std::vector<std::string> log;
    Recorder r(&log, "r");
    // SubscribeTo refuses a null publisher the same way.
    EXPECT_THROW(r.SubscribeTo(nullptr), FWEInternal);
}

}  // namespace
