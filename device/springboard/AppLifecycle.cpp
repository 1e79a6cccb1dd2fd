// Running applications, most recent first, and the application in front.
#include <algorithm>

#include "device/springboard/SpringBoard.h"
#include "device/springboard/SpringBoardState.h"
#include "device/system/RunLoop.h"

namespace device::springboard {

namespace {

// An application is in the list at most once.
void removeFromRunning(const std::string& bundleId) {
    std::deque<std::string>& running = springBoard().running;
    auto found = std::find(running.begin(), running.end(), bundleId);
    if (found != running.end()) running.erase(found);
}

void moveToFirst(const std::string& bundleId) {
    removeFromRunning(bundleId);
    springBoard().running.push_front(bundleId);
}

// A kill pass quits many applications in one event; the cards follow once, after it.
void layCardsAfterThisEvent() {
    SpringBoardState& board = springBoard();
    if (board.cardsOutOfDate) return;
    board.cardsOutOfDate = true;
    runLoop().post([] {
        springBoard().cardsOutOfDate = false;
        flattenDisplayItems();
    });
}

// Ends the application's media with it.
void endMediaOf(const std::string& bundleId) {
    SpringBoardState& board = springBoard();
    if (board.nowPlaying != bundleId) return;
    board.nowPlaying.clear();
    board.mediaPlaying = false;
    trace().record("media", {{"app", bundleId}, {"playing", false}});
}

}  // namespace

bool isRunning(const std::string& bundleId) {
    const std::deque<std::string>& running = springBoard().running;
    return std::find(running.begin(), running.end(), bundleId) != running.end();
}

void launch(const std::string& bundleId) {
    SpringBoardState& board = springBoard();
    // An application opened from Control Center (our switch held opens Settings) comes up with
    // Control Center closed, as on the phone.
    closeControlCenterFor("app-launch");
    const bool wasShowing = board.switcherShowing;
    if (wasShowing) {
        board.frontChangePending = false;
        dismissSwitcher("app-launch");
    }
    moveToFirst(bundleId);
    trace().record("app-launched", {{"app", bundleId}, {"background", false}});
    if (board.front == bundleId && !wasShowing) return;
    board.front = bundleId;
    tellFrontDisplayChanged();
}

void setRunningApps(const std::vector<std::string>& bundleIds) {
    runLoop().deliver([&] {
        springBoard().running.assign(bundleIds.begin(), bundleIds.end());
        if (springBoard().switcherGeneration) flattenDisplayItems();
    });
}

void startInBackground(const std::string& bundleId) {
    moveToFirst(bundleId);
    trace().record("app-launched", {{"app", bundleId}, {"background", true}});
    if (springBoard().switcherGeneration && springBoard().switcherShowing) flattenDisplayItems();
}

void goHome() {
    SpringBoardState& board = springBoard();
    const bool wasShowing = board.switcherShowing;
    if (wasShowing) {
        board.frontChangePending = false;
        dismissSwitcher("home");
    }
    if (board.front.empty() && !wasShowing) return;
    board.front.clear();
    tellFrontDisplayChanged();
}

void quitRunning(const std::string& bundleId, Fields how) {
    SpringBoardState& board = springBoard();
    removeFromRunning(bundleId);
    Fields fields{{"app", bundleId}};
    fields.update(how);
    trace().record("app-quit", std::move(fields));
    endMediaOf(bundleId);
    if (board.front == bundleId) {
        board.front.clear();
        if (board.switcherShowing) {
            board.frontChangePending = true;
        } else {
            tellFrontDisplayChanged();
        }
    }
    if (board.switcherGeneration) layCardsAfterThisEvent();
}

}  // namespace device::springboard
