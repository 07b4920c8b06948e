/*
 * Keeps the editor's boxes consistent while a profile is loaded, changed, saved or removed. A
 * change of position made through select runs that box's handler, which rebuilds or adjusts the
 * boxes tied to it, so a chain settles inside one call. m_bUpdatePlan decides where the list
 * handlers take values from: the current profile while one is being applied, the boxes themselves
 * after a user's choice. fillData must run first to give the rest something to work on. The Plan
 * items and m_arrayPlan run in parallel, names in one and GUIDs in the other, so both must change
 * together.
 */
#include "ProfileEditorModel.h"

#include "Alert.h"
#include "Tool.h"
#include "mediaprofile_files.h"
#include "wide_text.h"

#include <climits>
#include <cwchar>

// Doubles as a marker: ok() saves a user profile when the text of the Plan box equals this string.
const wchar_t ProfileEditorModel::kCustomName[] = L"[custom]";
// Doubles as a key: a profile stores its custom size under this very text, so changing the label
// would orphan sizes already saved.
const wchar_t ProfileEditorModel::kCustomSize[] = L"custom...";

namespace {

const wchar_t kOriginal[] = L"original";
const wchar_t kAuto[] = L"auto";
const wchar_t kNtsc[] = L"ntsc";
const wchar_t kPal[] = L"pal";
const wchar_t kPalRate[] = L"25";
const wchar_t kNtscRate[] = L"29.97";
const wchar_t kBits[] = L"16";  // the bits of every audio lookup, where the codec has them
const int kDefaultWidth = 320, kDefaultHeight = 240;
// Ties between frame size, rate and standard can only cycle on a set whose
// lists lack the tied values; beyond this depth selections stop firing.
const int kMaxDepth = 32;

// A field's number: leading digits only, saturating.
long long leadingNumber(const std::wstring& text) {
  long long n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    // Below INT_MAX / 10 one more digit cannot overflow an int. From 214748364 on, a further digit
    // pins the result to INT_MAX - 1, which is even, so even() never has to add one to it.
    if (n < INT_MAX / 10)
      n = n * 10 + (c - L'0');
    else
      n = INT_MAX - 1;
  }
  return n;
}

// Width and height of "WxH"; a missing part takes the default.
std::pair<std::wstring, std::wstring> splitSize(const std::wstring& size) {
  // Splits at the first "x": "640" gives 640 and 240, "x480" gives 320 and 480, and an empty text
  // gives 320 and 240.
  size_t x = size.find(L'x');
  std::wstring w = size.substr(0, x),
               h = x == std::wstring::npos ? std::wstring() : size.substr(x + 1);
  if (w.empty()) w = std::to_wstring(kDefaultWidth);
  if (h.empty()) h = std::to_wstring(kDefaultHeight);
  return {w, h};
}

int stepperValueOf(const std::wstring& text) {
  // Only the stepper is clamped: a typed 9000 stays in its field while the stepper holds 8192.
  // Text without leading digits gives 0.
  long long n = leadingNumber(text);
  return static_cast<int>(n > ProfileEditorModel::kStepperMax ? ProfileEditorModel::kStepperMax
                                                              : n);
}

// Rounds odd numbers up, so 641 becomes 642.
int even(long long n) { return static_cast<int>(n % 2 ? n + 1 : n); }

}  // namespace

std::vector<std::wstring> zq_split_list(const std::wstring& list) {
  std::vector<std::wstring> out;
  size_t start = 0;
  // start may equal the size after a trailing comma; that last piece is empty and gets dropped.
  // "64, 128,,256 " yields "64", "128" and "256".
  while (start <= list.size()) {
    size_t comma = list.find(L',', start);
    if (comma == std::wstring::npos) comma = list.size();
    std::wstring piece = list.substr(start, comma - start);
    size_t first = piece.find_first_not_of(L" \t\r\n");
    size_t last = piece.find_last_not_of(L" \t\r\n");
    if (first != std::wstring::npos) out.push_back(piece.substr(first, last - first + 1));
    start = comma + 1;
  }
  return out;
}

// The opener's GUID is copied here and its string is not written before ok(), so leaving the
// editor without OK keeps the string as it was.
ProfileEditorModel::ProfileEditorModel(zq_mediaprofileset* set, std::wstring* openerGuid)
    : m_pFileSet(set),
      m_pstrProfile(openerGuid),
      m_profile(openerGuid ? *openerGuid : std::wstring()) {}

std::wstring ProfileEditorModel::nameToShow(const std::wstring& proposed) {
  return proposed.empty() ? std::wstring(kCustomName) : proposed;
}

void ProfileEditorModel::fillData() {
  m_arrayPlan.clear();
  m_pCusProfile = nullptr;
  std::vector<std::wstring> names, vcodecs, acodecs;
  if (m_pFileSet) {
    for (auto& [guid, profile] : m_pFileSet->get_profiles()) {
      names.push_back(profile.get_value(L"name"));
      m_arrayPlan.push_back(guid);
      // The first lookup that finds something wins. The profile found here is the one addProfile
      // later replaces.
      if (!m_pCusProfile)
        m_pCusProfile = m_pFileSet->find_profile(profile.get_value(L"name"), true);
    }
    for (const auto& entry : m_pFileSet->get_vcodec_param())
      vcodecs.push_back(entry.second.get_value(L"codec"));
    for (const auto& entry : m_pFileSet->get_acodec_param())
      acodecs.push_back(entry.second.get_value(L"codec"));
  }
  refill(Plan, names);
  refill(VCodec, vcodecs);
  refill(ACodec, acodecs);
  // m_profile is left alone on this path, so ok() still hands back the GUID it held.
  if (m_arrayPlan.empty()) {
    disableAll();
    return;
  }
  int position = 0;
  for (size_t i = 0; i < m_arrayPlan.size(); ++i)
    if (m_arrayPlan[i] == m_profile) position = static_cast<int>(i);
  select(Plan, position);
  // planChange clears this flag only when the GUID leads to a profile, so it is cleared here for
  // the other case too.
  m_saveEnabled = false;
}

// --- selection ---------------------------------------------------------------

void ProfileEditorModel::refill(Box box, std::vector<std::wstring> items) {
  // The enabled flag is not touched; the enable and disable methods and v_codeChange look after
  // it.
  ComboState& state = m_boxes[box];
  state.items = std::move(items);
  state.current = -1;
  state.text.clear();
}

void ProfileEditorModel::removeItem(Box box, int index) {
  ComboState& state = m_boxes[box];
  if (index < 0 || index >= static_cast<int>(state.items.size())) return;
  state.items.erase(state.items.begin() + index);
  // With item 3 selected, erasing item 1 moves the selection to 2; erasing item 3 itself leaves
  // -1. The text stays, so the name of a removed item remains visible until the next selection.
  if (state.current == index)
    state.current = -1;
  else if (state.current > index)
    --state.current;
}

void ProfileEditorModel::select(Box box, int index) {
  ComboState& state = m_boxes[box];
  if (index < -1 || index >= static_cast<int>(state.items.size())) return;
  // Set before the early return below, so selecting the same item again still replaces text typed
  // over it.
  if (index >= 0) state.text = state.items[index];
  // This return is what lets tied boxes come to rest: once a handler asks for the position already
  // held, nothing more fires.
  if (state.current == index) return;
  state.current = index;
  // At the limit the new position and text are kept, and only the handler is skipped.
  if (m_depth >= kMaxDepth) return;
  ++m_depth;
  comboBoxSelectionDidChange(box);
  --m_depth;
}

bool ProfileEditorModel::selectItem(Box box, const std::wstring& value) {
  ComboState& state = m_boxes[box];
  // An empty list reports no change, so callers that depend on the handler must run the next step
  // of the chain themselves.
  if (!state.hasItems()) return false;
  const int before = state.current;
  int index = state.indexOf(value);
  // A bitrate outside the list is legitimate, so it is shown as text with no item selected instead
  // of falling back to the first item.
  if (index < 0 && box == VBitrate) {
    select(box, -1);
    state.text = value;
    return before != -1;
  }
  // Rates are also compared as numbers, so a stored "25.0" finds the item "25". Text without a
  // leading number counts as 0.
  if (index < 0 && box == VFrameRate) {
    const double wanted = std::wcstod(value.c_str(), nullptr);
    for (size_t i = 0; i < state.items.size() && index < 0; ++i)
      if (std::wcstod(state.items[i].c_str(), nullptr) == wanted) index = static_cast<int>(i);
  }
  // Any other unknown value falls back to the first item of the list.
  if (index < 0) index = 0;
  select(box, index);
  return before != index;
}

void ProfileEditorModel::chooseItem(Box box, int index) {
  if (index < 0 || index >= static_cast<int>(m_boxes[box].items.size())) return;
  if (m_boxes[box].current == index) {
    m_boxes[box].text = m_boxes[box].items[index];
    // Called directly because select would return early for an unchanged position, and the
    // profile's values would not be loaded again.
    if (box == Plan) comboBoxSelectionDidChange(Plan);
    return;
  }
  select(box, index);
}

void ProfileEditorModel::comboBoxSelectionDidChange(Box box) {
  switch (box) {
    case Plan:
      planChange();
      break;
    case VCodec:
      v_codeChange();
      break;
    case VFrameRate:
      framerateChange();
      break;
    case VFrameSize:
      framesizeChange();
      break;
    case VStandard:
      standardChange();
      break;
    case ACodec:
      if (m_boxes[ACodec].hasItems()) a_sampleChange();
      break;
    case ASampleRate:
      if (m_boxes[ASampleRate].hasItems()) a_channelChange();
      break;
    case AChannel:
      if (m_boxes[AChannel].hasItems()) a_bitrateChange();
      break;
    case VBitrate:
    case ABitrate:
    case BoxCount:
      break;
  }
  // Selections made while a profile is being applied are not edits, so they must neither enable
  // Save nor rename the profile.
  if (m_bUpdatePlan) return;
  if (box != Plan) {
    m_saveEnabled = true;
    // Only the text changes: the Plan position and m_profile still refer to the profile the edits
    // started from, which addProfile clones.
    m_boxes[Plan].text = kCustomName;
  }
}

// --- applying a profile --------------------------------------------------------

zq_mediaprofile* ProfileEditorModel::currentProfile() const {
  return m_pFileSet ? m_pFileSet->find_profile(m_profile.c_str()) : nullptr;
}

void ProfileEditorModel::planChange() {
  ComboState& plan = m_boxes[Plan];
  if (!plan.hasItems()) {
    disableAll();
    return;
  }
  // Has to be set before the chains run, so that they read the profile and their selections do not
  // count as edits. It is cleared at the end even when no profile was found.
  m_bUpdatePlan = true;
  // Written directly, since going through select would run this handler a second time from within.
  if (plan.current < 0) {
    plan.current = 0;
    plan.text = plan.items[0];
  }
  m_profile = m_arrayPlan[plan.current];
  if (zq_mediaprofile* profile = currentProfile()) {
    plan.enabled = true;
    if (profile->has_vcodec()) {
      enableVideoParam();
      // Called outright, because two profiles may share a codec and the unchanged position would
      // then fire nothing.
      v_codeChange();
    } else {
      disableVideoParam();
    }
    if (profile->has_acodec()) {
      enableAudioParam();
      a_codecChange();
    } else {
      disableAudioRaram();
    }
    m_removeEnabled = wcsicmp(profile->get_value(L"custom"), L"true") == 0;
    m_saveEnabled = false;
  }
  m_bUpdatePlan = false;
}

// --- audio chain ---------------------------------------------------------------

std::wstring ProfileEditorModel::audioBits() const {
  const acodec_param* codec =
      m_pFileSet ? m_pFileSet->find_acodec_param(m_boxes[ACodec].selected().c_str()) : nullptr;
  // An unknown codec and one that lists no formats also get "16", so the lookups have a key in
  // those cases too.
  if (!codec || codec->sample_fmts.empty() || codec->get_param_ar(kBits)) return kBits;
  // A codec without 16 bits (24-bit, 32-bit, mu-law, A-law) lists what it holds.
  return codec->sample_fmts.begin()->first;
}

void ProfileEditorModel::a_codecChange() {
  zq_mediaprofile* profile = currentProfile();
  if (!profile) return;
  // True means the position moved and the handler has started the chain. When both profiles use
  // the same codec nothing fires, and without this call the previous profile's rates would stay.
  if (!selectItem(ACodec, profile->get_acodec_value(L"codec"))) a_sampleChange();
}

void ProfileEditorModel::a_sampleChange() {
  zq_mediaprofile* profile = m_bUpdatePlan ? currentProfile() : nullptr;
  // Must be read before refill clears the selection. After a user's change the old rate survives
  // if the new list has it: 44100 is found again in "48000, 44100" but gives way to the first item
  // in a list of "48000" alone.
  std::wstring keep =
      profile ? profile->get_acodec_value(L"sample_rate") : m_boxes[ASampleRate].selected();
  std::vector<std::wstring> rates;
  if (m_pFileSet) {
    if (const acodec_rate_map* map = m_pFileSet->find_audio_sample_rate(
            m_boxes[ACodec].selected().c_str(), audioBits().c_str()))
      for (const auto& entry : *map) rates.push_back(entry.first);
  }
  refill(ASampleRate, rates);
  selectItem(ASampleRate, keep);
  // An empty list selects nothing; the lists below it must empty too.
  if (!m_boxes[ASampleRate].hasItems()) a_channelChange();
}

void ProfileEditorModel::a_channelChange() {
  zq_mediaprofile* profile = m_bUpdatePlan ? currentProfile() : nullptr;
  std::wstring keep =
      profile ? profile->get_acodec_value(L"channel") : m_boxes[AChannel].selected();
  std::vector<std::wstring> channels;
  if (m_pFileSet) {
    if (const acodec_channel_map* map =
            m_pFileSet->find_audio_channels(m_boxes[ACodec].selected().c_str(), audioBits().c_str(),
                                            m_boxes[ASampleRate].selected().c_str()))
      for (const auto& entry : *map) channels.push_back(entry.first);
  }
  refill(AChannel, channels);
  selectItem(AChannel, keep);
  if (!m_boxes[AChannel].hasItems()) a_bitrateChange();
}

void ProfileEditorModel::a_bitrateChange() {
  zq_mediaprofile* profile = m_bUpdatePlan ? currentProfile() : nullptr;
  std::wstring keep =
      profile ? profile->get_acodec_value(L"bitrate") : m_boxes[ABitrate].selected();
  std::vector<std::wstring> bitrates;
  if (m_pFileSet) {
    if (const acodec_channel_map* map =
            m_pFileSet->find_audio_channels(m_boxes[ACodec].selected().c_str(), audioBits().c_str(),
                                            m_boxes[ASampleRate].selected().c_str())) {
      // The channel entry carries its bitrates as one comma-separated text. A channel that is not
      // in the map leaves the bitrate list empty.
      auto it = map->find(m_boxes[AChannel].selected());
      if (it != map->end()) bitrates = zq_split_list(it->second.second);
    }
  }
  refill(ABitrate, bitrates);
  // The chain ends here, as no box depends on the audio bitrate.
  selectItem(ABitrate, keep);
}

// --- video chain ---------------------------------------------------------------

void ProfileEditorModel::v_codeChange() {
  std::wstring codec, bitrate, framerate, framesize;
  zq_mediaprofile* profile = m_bUpdatePlan ? currentProfile() : nullptr;
  if (profile) {
    codec = profile->get_vcodec_value(L"codec");
    bitrate = profile->get_vcodec_value(L"bitrate");
    framerate = profile->get_vcodec_value(L"framerate");
    framesize = profile->get_vcodec_value(L"framesize");
    std::wstring standard = profile->get_vcodec_value(L"standard");
    // The box holds "ntsc" and "pal" for a profile with a standard, "auto"
    // alone for one without, whichever profile came before.
    ComboState& box = m_boxes[VStandard];
    if (!standard.empty()) {
      // Refilled only when the items differ, so a standard already in place stays selected and
      // fires nothing.
      if (box.items != std::vector<std::wstring>{kNtsc, kPal}) refill(VStandard, {kNtsc, kPal});
      box.enabled = true;
      selectItem(VStandard, standard);
    } else {
      if (box.items != std::vector<std::wstring>{kAuto}) refill(VStandard, {kAuto});
      selectItem(VStandard, kAuto);
      box.enabled = false;
    }
  } else {
    codec = m_boxes[VCodec].selected();
    const ComboState& box = m_boxes[VBitrate];
    // A typed bitrate has no selected item, so the text is taken to carry it over to the new
    // codec's list.
    bitrate = box.current >= 0 ? box.selected() : box.text;
    framerate = m_boxes[VFrameRate].selected();
    framesize = m_boxes[VFrameSize].selected();
  }

  // If no entry matches the codec, these stay empty and the three boxes end up blank; addProfile
  // then keeps the cloned profile's values for them.
  std::vector<std::wstring> bitrates, framerates, framesizes;
  if (m_pFileSet) {
    for (const auto& entry : m_pFileSet->get_vcodec_param()) {
      if (codec != entry.second.get_value(L"codec")) continue;
      bitrates = zq_split_list(entry.second.get_nr(L"bitrate", L"value"));
      framerates = zq_split_list(entry.second.get_nr(L"framerate", L"value"));
      framesizes = zq_split_list(entry.second.get_nr(L"framesize", L"value"));
      break;
    }
  }
  refill(VBitrate, bitrates);
  refill(VFrameRate, framerates);
  refill(VFrameSize, framesizes);

  // When a profile brings a different codec, this runs the whole method once more from within. The
  // inner pass finds the codec box already in place, so it does not recurse again here, and the
  // outer pass then selects the same values again.
  selectItem(VCodec, codec);
  selectItem(VBitrate, bitrate);
  selectItem(VFrameRate, framerate);
  selectItem(VFrameSize, framesize);
  // A last pass brings size and standard in line with the rate finally selected.
  framerateChange();
}

const ProfileEditorModel::DiscSizes* ProfileEditorModel::discSizes() const {
  static const DiscSizes table[] = {
      {L"vcd", L"352x288", L"352x240"},
      {L"svcd", L"480x576", L"480x480"},
      {L"dvd", L"720x576", L"720x480"},
  };
  // The format belongs to the whole set, not to one profile, and must match exactly. A null result
  // switches the ties off, leaving size, rate and standard independent.
  if (!m_pFileSet) return nullptr;
  const std::wstring format = tkv_get_value(m_pFileSet->get_main(), L"format");
  for (const DiscSizes& sizes : table)
    if (format == sizes.format) return &sizes;
  return nullptr;
}

void ProfileEditorModel::framerateChange() {
  if (!m_boxes[VFrameRate].hasItems()) return;
  const DiscSizes* disc = discSizes();
  if (!disc) return;
  // Any rate other than the exact text "25" counts as NTSC.
  const bool pal = m_boxes[VFrameRate].selected() == kPalRate;
  // In a dvd set whose lists hold these values, choosing "25" selects 720x576; framesizeChange
  // then asks for "25" again, which changes nothing, and for "pal", whose handler finds size and
  // rate already right.
  selectItem(VFrameSize, pal ? disc->pal : disc->ntsc);
  selectItem(VStandard, pal ? kPal : kNtsc);
}

void ProfileEditorModel::standardChange() {
  if (!m_boxes[VFrameRate].hasItems()) return;
  const DiscSizes* disc = discSizes();
  if (!disc) return;
  // "auto" is not "pal", so it takes the NTSC branch.
  const bool pal = m_boxes[VStandard].selected() == kPal;
  selectItem(VFrameSize, pal ? disc->pal : disc->ntsc);
  selectItem(VFrameRate, pal ? kPalRate : kNtscRate);
}

void ProfileEditorModel::framesizeChange() {
  if (!m_boxes[VFrameSize].hasItems()) return;
  const std::wstring size = m_boxes[VFrameSize].selected();
  if (const DiscSizes* disc = discSizes()) {
    const bool pal = size == disc->pal;
    selectItem(VFrameRate, pal ? kPalRate : kNtscRate);
    selectItem(VStandard, pal ? kPal : kNtsc);
  }
  if (size == kOriginal) {
    m_widthText = L"0";
    m_heightText = L"0";
    editCustom(false);
  } else if (size == kCustomSize) {
    std::wstring custom;
    // The stored size is read from the profile itself, since the box holds only the label. A
    // profile without one starts at 320x240.
    if (zq_mediaprofile* profile = currentProfile())
      custom = profile->get_vcodec_value(kCustomSize);
    showSize(custom.empty()
                 ? std::to_wstring(kDefaultWidth) + L"x" + std::to_wstring(kDefaultHeight)
                 : custom,
             true);
    editCustom(true);
  } else {
    // The steppers keep their last values for a listed size, as the size cannot be edited then.
    showSize(size, false);
    editCustom(false);
  }
}

void ProfileEditorModel::showSize(const std::wstring& size, bool stepper) {
  auto [w, h] = splitSize(size);
  m_widthText = w;
  m_heightText = h;
  if (stepper) {
    m_stepWidth = stepperValueOf(w);
    m_stepHeight = stepperValueOf(h);
  }
}

// --- typed text and steppers ---------------------------------------------------

void ProfileEditorModel::typeProfileName(const std::wstring& text) { m_boxes[Plan].text = text; }

void ProfileEditorModel::controlTextDidChange(TextControl control, const std::wstring& typed) {
  std::wstring digits;
  // Blanks are skipped and the first other non-digit ends the text: "1 920px" becomes "1920" and
  // "12a34" becomes "12".
  for (wchar_t c : typed) {
    if (c == L' ') continue;
    if (c < L'0' || c > L'9') break;
    digits += c;
  }
  switch (control) {
    case WidthField:
      m_widthText = digits;
      m_stepWidth = stepperValueOf(digits);
      break;
    case HeightField:
      m_heightText = digits;
      m_stepHeight = stepperValueOf(digits);
      break;
    case VideoBitrate:
      // Typed text is not an item: nothing stays selected.
      m_boxes[VBitrate].current = m_boxes[VBitrate].indexOf(digits);
      m_boxes[VBitrate].text = digits;
      // The selection was written without select, so the "[custom]" rule has to be applied by hand
      // here.
      m_boxes[Plan].text = kCustomName;
      m_saveEnabled = true;
      break;
  }
}

void ProfileEditorModel::cusWidthChange(int value) {
  m_iWidth = value;
  m_stepWidth = value;
  // addProfile reads the size from the text and not from the stepper, so the text must follow.
  m_widthText = std::to_wstring(value);
}

void ProfileEditorModel::cusHeightChange(int value) {
  m_iHeight = value;
  m_stepHeight = value;
  m_heightText = std::to_wstring(value);
}

// --- enabling ------------------------------------------------------------------

void ProfileEditorModel::editCustom(bool flag) { m_customEnabled = flag; }

void ProfileEditorModel::disableVideoParam() {
  for (Box box : {VCodec, VBitrate, VFrameRate, VFrameSize, VStandard})
    m_boxes[box].enabled = false;
  // enableVideoParam does not undo this; framesizeChange does when "custom..." is selected.
  m_customEnabled = false;
}

void ProfileEditorModel::disableAudioRaram() {
  for (Box box : {ACodec, ASampleRate, AChannel, ABitrate}) m_boxes[box].enabled = false;
}

// The standard box and the custom size are enabled by the video chain itself.
void ProfileEditorModel::enableVideoParam() {
  for (Box box : {VCodec, VBitrate, VFrameRate, VFrameSize}) m_boxes[box].enabled = true;
}

void ProfileEditorModel::enableAudioParam() {
  for (Box box : {ACodec, ASampleRate, AChannel, ABitrate}) m_boxes[box].enabled = true;
}

void ProfileEditorModel::disableAll() {
  disableVideoParam();
  disableAudioRaram();
  // Within these methods only planChange enables this box again, once it has found a profile.
  m_boxes[Plan].enabled = false;
  m_saveEnabled = false;
  m_removeEnabled = false;
}

// --- OK, save and remove -------------------------------------------------------

void ProfileEditorModel::ok() {
  // Comes before the GUID is handed over, because a successful save moves m_profile to the new
  // profile.
  if (m_boxes[Plan].text == kCustomName) addProfile(kCustomName);
  if (m_pstrProfile) *m_pstrProfile = m_profile;
}

void ProfileEditorModel::saveNamed(const std::wstring& name) {
  m_saveEnabled = false;
  addProfile(name);
}

void ProfileEditorModel::addProfile(const std::wstring& name) {
  if (!m_pFileSet) return;
  // The texts are taken rather than the selected items, so that a typed bitrate is saved as well.
  const std::wstring vcodec = m_boxes[VCodec].text, vbitrate = m_boxes[VBitrate].text;
  const std::wstring framerate = m_boxes[VFrameRate].text, framesize = m_boxes[VFrameSize].text;
  std::wstring customSize;
  // Fields of 641 and 480 are stored as "642x480". For listed sizes customSize stays empty, and
  // keepOrSet then writes nothing.
  if (framesize == kCustomSize)
    customSize = std::to_wstring(even(leadingNumber(m_widthText))) + L"x" +
                 std::to_wstring(even(leadingNumber(m_heightText)));
  const std::wstring standard = m_boxes[VStandard].text;
  const std::wstring acodec = m_boxes[ACodec].text, rate = m_boxes[ASampleRate].text;
  const std::wstring channel = m_boxes[AChannel].text, abitrate = m_boxes[ABitrate].text;

  // A failed clone (the current profile is gone) changes nothing, so the
  // existing user profile is not lost for nothing.
  zq_mediaprofile made;
  if (!m_pFileSet->clone_profile(m_profile.c_str(), made)) return;
  std::wstring newName = name;
  // The name is copied now because the profile behind m_pCusProfile is removed further down.
  if (newName.empty())
    newName = m_pCusProfile ? m_pCusProfile->get_value(L"name") : made.get_value(L"name");
  made.set_value(L"name", newName.c_str());
  // planChange and remove() test this value to tell a user profile from a built-in one.
  made.set_value(L"custom", L"true");
  // Only the kinds the profile has: an audio profile gains no empty video
  // values. An empty box keeps the cloned profile's value: a saved profile
  // never holds an empty parameter that recording would then use.
  const auto keepOrSet = [](tkv_map& values, const wchar_t* key, const std::wstring& value) {
    if (!value.empty()) tkv_set_value(values, key, value.c_str());
  };
  if (made.has_vcodec()) {
    keepOrSet(made.vcodec_values, L"codec", vcodec);
    keepOrSet(made.vcodec_values, L"bitrate", vbitrate);
    keepOrSet(made.vcodec_values, L"framerate", framerate);
    keepOrSet(made.vcodec_values, L"framesize", framesize);
    keepOrSet(made.vcodec_values, kCustomSize, customSize);
    // "auto" only stands in the box for a missing standard. Stored, it would make v_codeChange
    // treat the profile as having one and offer "ntsc" and "pal".
    if (standard != kAuto) keepOrSet(made.vcodec_values, L"standard", standard);
  }
  if (made.has_acodec()) {
    keepOrSet(made.acodec_values, L"codec", acodec);
    keepOrSet(made.acodec_values, L"sample_rate", rate);
    keepOrSet(made.acodec_values, L"channel", channel);
    keepOrSet(made.acodec_values, L"bitrate", abitrate);
  }

  // The former user profile goes only after the clone was made, since it may be the very profile
  // that was cloned. Its GUID is copied first, as the pointer must not be used after the removal.
  if (m_pCusProfile) {
    const std::wstring old = m_pCusProfile->get_value(L"guid");
    m_pCusProfile = nullptr;
    for (size_t i = 0; i < m_arrayPlan.size(); ++i) {
      if (m_arrayPlan[i] != old) continue;
      // The GUID and the item leave at the same index, or later positions would lead to the wrong
      // profile.
      m_arrayPlan.erase(m_arrayPlan.begin() + static_cast<long>(i));
      removeItem(Plan, static_cast<int>(i));
      break;
    }
    m_pFileSet->remove_profile(old.c_str());
  }

  const std::wstring guid = made.get_value(L"guid");
  m_pFileSet->add_profile(made);
  m_boxes[Plan].items.push_back(newName);
  m_arrayPlan.push_back(guid);
  // The new last position always differs from the current one. With the old user profile selected
  // at 2 of three, its removal leaves -1 and the new one is selected at 2, so planChange runs and
  // loads the saved values.
  select(Plan, static_cast<int>(m_arrayPlan.size()) - 1);
  m_profile = guid;
  // made is a local object, so the pointer has to come from the set.
  m_pCusProfile = m_pFileSet->find_profile(guid.c_str());
  writeUserCopy();
}

void ProfileEditorModel::remove() {
  // Only a user profile can go; built-in ones stay in every copy of the file.
  const zq_mediaprofile* current = currentProfile();
  if (!current || wcsicmp(current->get_value(L"custom"), L"true") != 0) return;
  m_removeEnabled = false;
  m_saveEnabled = false;
  const std::wstring removed = m_profile;
  // Cleared before the removal, which would otherwise leave it pointing at a profile no longer in
  // the set. current must not be used after that call either.
  if (m_pCusProfile && removed == m_pCusProfile->get_value(L"guid")) m_pCusProfile = nullptr;
  m_pFileSet->remove_profile(removed.c_str());
  for (size_t i = 0; i < m_arrayPlan.size(); ++i) {
    if (m_arrayPlan[i] != removed) continue;
    m_arrayPlan.erase(m_arrayPlan.begin() + static_cast<long>(i));
    removeItem(Plan, static_cast<int>(i));
    break;
  }
  writeUserCopy();
  if (m_arrayPlan.empty()) {
    // removeItem leaves the text behind, and no selection follows here to replace it.
    m_boxes[Plan].text.clear();
    disableAll();
    return;
  }
  // With no position held, selecting item 0 is sure to count as a change and load that profile.
  m_boxes[Plan].current = -1;
  select(Plan, 0);
  m_profile = m_arrayPlan[0];
}

bool ProfileEditorModel::writeUserCopy() {
  // Needs a set: addProfile has checked for one, and remove() has found its profile in one.
  const std::wstring path = zq_user_profile_write_path(*m_pFileSet);
  // A damaged copy there (one that went bad after the set was loaded) is kept aside first.
  if (!path.empty() && zq_keep_unreadable_user_copy(path) && m_pFileSet->save(path.c_str()))
    return true;
  const std::string where = path.empty() ? to_narrow(zq_user_profile_folder()) : to_narrow(path);
  earmark::showAlert("",
                     "The profile was not saved: \"" + where +
                         "\" could not be written. The change lasts until the application quits.",
                     {Tool::getMessage("OK")});
  // Neither caller looks at the result; the change made in memory stays in force after a failed
  // write.
  return false;
}
