#include "appStatusRules.h"

#include "Tool.h"
#include "appItem.h"

#include <iterator>

namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;

// One recorder message. In order: "skip" leaves the bits as they are (the
// message then refreshes only when refreshOnSkip); "reset" makes the bits
// exactly resetTo when none of resetWhenClear is set; then stop when the
// bits hold any of stopIf (kAll: always); then the bits become replaceWith (when not 0), get
// set and lose clear.
struct messageRule {
  uint32_t message;
  uint32_t skipIfAnySet;  // skip when any of these bits is set
  uint32_t skipIfSet,
      skipIfClear;  // skip when all of skipIfSet are set and all of skipIfClear clear
  bool refreshOnSkip;
  uint32_t resetWhenClear, resetTo;
  uint32_t stopIf;
  uint32_t replaceWith, set, clear;
  recorderAction action;
  bool refresh;
};

const messageRule kMessageRules[] = {
    // msg  anySet  set   clear refreshOnSkip  reset       stopIf  replace  set    clear  action
    // refresh
    {1, kItemLoaded, 0, 0, false, 0, 0, 0, kItemLoaded, 0, 0, recorderAction::none, true},
    {2, kItemEnded, 0, 0, true, 0, 0, kItemRecording, kItemEnded, 0, 0, recorderAction::none, true},
    {3, 0, 0, 0, true, 0, 0, 0, 0, 0, 0, recorderAction::zeroFillOff, true},
    {4, 0, 0, 0, true, 0, 0, 0, 0, 0, kItemPlaying, recorderAction::none, true},
    {5, 0, 0, 0, true, kItemLoaded, kItemLoaded, 0, 0, kItemRecording, 0,
     recorderAction::startRecording, true},
    {6, 0, kItemEnded, kItemRecording, true, 0, 0, kAll, 0, 0, kItemRecording, recorderAction::none,
     true},
    {7, 0, 0, 0, true, 0, 0, 0, 0, kItemExtraStream, 0, recorderAction::none, true},
    {8, 0, 0, 0, true, 0, 0, 0, 0, 0, 0, recorderAction::streamEnded, true},
    {9, kAll, 0, 0, false, 0, 0, 0, 0, 0, 0, recorderAction::none, false},
    {10, kAll, 0, 0, false, 0, 0, 0, 0, 0, 0, recorderAction::none, false},
    {13, 0, 0, 0, true, 0, 0, 0, 0, kItemLoaded | kItemPlaying, kItemEnded, recorderAction::none,
     true},
};

// A status rule: applies when all of `set` are set, all of `clear` clear and
// (message >= 0) the message matches. Later rules win; status -1 keeps the
// value of the rules before. `key` names the text in the "Status" table.
struct statusRule {
  uint32_t set, clear;
  int message;
  int status;
  const char* key;
};

const statusRule kStatusRules[] = {
    {0, kAll, -1, kStatusUnloaded, "UnLoaded"},
    {kItemEnded, 0, -1, kStatusUnloaded, "UnLoaded"},
    {kItemLoaded, 0, -1, kStatusLaunched, "Launched"},
    {kItemPlaying, 0, -1, kStatusLaunched, "Playing"},
    {kItemRecording, 0, -1, kStatusRecording, "Recording"},
    {0, kItemRecording, 4, -1, "StopPlay"},
    {kItemRecording | kItemPaused, 0, -1, kStatusPaused, "PauseRecording"},
    {0, 0, 6, kStatusStopped, "StopRecord"},
};

}  // namespace

recorderMessageEffect recorderMessage(uint32_t message, uint32_t bits, bool hasChildRows) {
  recorderMessageEffect effect;
  effect.bits = bits;
  const messageRule* rule = nullptr;
  for (const messageRule& r : kMessageRules)
    if (r.message == message) rule = &r;
  if (!rule) return effect;  // 0, 11 and 12: a refresh only

  const bool skip =
      (bits & rule->skipIfAnySet) != 0 ||
      ((rule->skipIfSet | rule->skipIfClear) != 0 && (bits & rule->skipIfSet) == rule->skipIfSet &&
       (bits & rule->skipIfClear) == 0);
  if (skip) {
    effect.refresh = rule->refreshOnSkip;
    return effect;
  }
  if (rule->resetWhenClear && (bits & rule->resetWhenClear) == 0) bits = rule->resetTo;
  effect.stop = rule->stopIf == kAll || (bits & rule->stopIf) != 0;
  if (rule->replaceWith) bits = rule->replaceWith;
  bits = (bits | rule->set) & ~rule->clear;
  if (message == 8 && !hasChildRows) bits &= ~kItemExtraStream;
  effect.bits = bits;
  effect.action = rule->action;
  effect.refresh = rule->refresh;
  return effect;
}

itemStatusValue itemStatusFor(uint32_t bits, uint32_t message) {
  itemStatusValue value;
  for (const statusRule& rule : kStatusRules) {
    const bool matches = (bits & rule.set) == rule.set && (bits & rule.clear) == 0 &&
                         (rule.message < 0 || static_cast<uint32_t>(rule.message) == message);
    if (!matches) continue;
    if (rule.status >= 0) value.status = rule.status;
    value.text = itemStatusText(rule.key);
  }
  return value;
}

std::string itemStatusText(const std::string& key) { return Tool::getString(key, key, "Status"); }

statusColour statusColourFor(int status) {
  if (status == kStatusRecording || status == kStatusStopped) return {0.3764, 0.6274, 0.9490};
  if (status == kStatusPaused) return {0.8588, 0.4666, 0.3098};
  return {0.5137, 0.5450, 0.5921};
}
