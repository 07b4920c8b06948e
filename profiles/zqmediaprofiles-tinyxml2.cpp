// Profile files through tinyxml2.
#include "zqmediaprofiles_xml.h"

#include "PropertyList.h"
#include "wide_text.h"

#include <optional>
#include <string>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

// The shipped profile files are under 20 KiB; a user's may grow with profiles.
constexpr size_t kMaxProfileFileSize = 4 << 20;

// Null becomes empty text, so a missing attribute and an element without text both read as "" and
// callers need only test for empty.
std::wstring widen(const char* text) {
  CA2WEX wide(text ? text : "");
  return std::wstring(wide.get());
}

bool nameIs(const XMLElement* element, const wchar_t* name) {
  return wcsicmp(widen(element->Name()).c_str(), name) == 0;
}

std::wstring attribute(const XMLElement* element, const char* name) {
  return widen(element->Attribute(name));
}

// Adds to what the map holds: an attribute already present is overwritten, other keys stay.
void readAttributes(const XMLElement* element, tkv_map& into) {
  for (const auto* a = element->FirstAttribute(); a; a = a->Next())
    into[widen(a->Name())] = widen(a->Value());
}

// The walk of most levels starts at the parent's first child node and reads
// nothing when that node is not an element.
const XMLElement* firstChildIfElement(const XMLElement* parent) {
  const XMLNode* first = parent ? parent->FirstChild() : nullptr;
  // ToElement gives null for a comment or a text node, so a comment placed first hides the whole
  // level. Indentation does no harm, because tinyxml2 drops whitespace-only text by default.
  return first ? first->ToElement() : nullptr;
}

// Channel level: the first child element of the channel must be "bitrate".
bool readChannel(const XMLElement* channel, acodec_bitrate& out) {
  const XMLElement* bitrate = channel->FirstChildElement();
  if (!bitrate || !nameIs(bitrate, L"bitrate")) return false;
  std::wstring value = attribute(bitrate, "value");
  if (value.empty()) return false;
  // Keeps the tag as spelled in the file: <Bitrate value="64,128"/> gives ("Bitrate", "64,128").
  // save() writes only the second part and always uses the tag "bitrate".
  out = acodec_bitrate(widen(bitrate->Name()), value);
  return true;
}

// Returns false when no channel with a usable bitrate was found, and the caller then drops the
// rate. The levels above do the same, so a branch without a bitrate vanishes up to the codec
// itself. This level and the channel level skip comments before the first element; the levels
// above do not.
bool readRate(const XMLElement* rate, acodec_channel_map& out) {
  bool kept = false;
  for (const XMLElement* e = rate->FirstChildElement(); e; e = e->NextSiblingElement()) {
    std::wstring value = attribute(e, "value");
    if (!nameIs(e, L"channel") || value.empty()) continue;
    acodec_bitrate bitrate;
    if (!readChannel(e, bitrate)) continue;
    out[value] = bitrate;
    kept = true;
  }
  return kept;
}

bool readBits(const XMLElement* bits, acodec_rate_map& out) {
  bool kept = false;
  for (const XMLElement* e = firstChildIfElement(bits); e; e = e->NextSiblingElement()) {
    std::wstring value = attribute(e, "value");
    if (!nameIs(e, L"sample_rate") || value.empty()) continue;
    acodec_channel_map channels;
    if (!readRate(e, channels)) continue;
    // A repeated value replaces the earlier entry as a whole; the channels of the two are not
    // merged.
    out[value] = channels;
    kept = true;
  }
  return kept;
}

// Fills the nested maps from the outside in. Bits "16" holding rate "44100" holding channel "2"
// with bitrate "128,192" ends up as out["16"]["44100"]["2"].second == "128,192".
bool readAcodec(const XMLElement* acodec, acodec_bits_map& out) {
  bool kept = false;
  for (const XMLElement* e = firstChildIfElement(acodec); e; e = e->NextSiblingElement()) {
    std::wstring value = attribute(e, "value");
    if (!nameIs(e, L"bits_per_sample") || value.empty()) continue;
    acodec_rate_map rates;
    if (!readBits(e, rates)) continue;
    out[value] = rates;
    kept = true;
  }
  return kept;
}

void readMain(const XMLElement* root, zq_mediaprofileset& set) {
  // FirstChildElement matches the tag with exact case, unlike nameIs: <Main> is not found here. A
  // missing section comes back as null, which firstChildIfElement turns into an empty walk.
  const XMLElement* main = root->FirstChildElement("main");
  // As emplace never replaces, loading a second file into the same set keeps the first file's main
  // values, while codecs and profiles with equal keys are replaced.
  for (const XMLElement* e = firstChildIfElement(main); e; e = e->NextSiblingElement())
    set.main_info.emplace(widen(e->Name()), widen(e->GetText()));  // the first value wins
}

void readVideo(const XMLElement* parameter, zq_mediaprofileset& set) {
  const XMLElement* video = parameter ? parameter->FirstChildElement("video") : nullptr;
  for (const XMLElement* e = firstChildIfElement(video); e; e = e->NextSiblingElement()) {
    vcodec_param param;
    readAttributes(e, param.attrs);
    for (const XMLElement* option = e->FirstChildElement(); option;
         option = option->NextSiblingElement()) {
      tkv_map list;
      readAttributes(option, list);
      param.options[widen(option->Name())] = list;
    }
    auto name = param.attrs.find(L"name");
    if (name != param.attrs.end()) set.vcodec_params[name->second] = param;
  }
}

void readAudio(const XMLElement* parameter, zq_mediaprofileset& set) {
  const XMLElement* audio = parameter ? parameter->FirstChildElement("audio") : nullptr;
  for (const XMLElement* e = firstChildIfElement(audio); e; e = e->NextSiblingElement()) {
    if (!nameIs(e, L"acodec")) continue;
    std::wstring name = attribute(e, "name");
    std::wstring codec = attribute(e, "codec");
    if (name.empty() || codec.empty()) continue;
    acodec_param param;
    // A codec needs at least one complete chain of bits, rate, channel and bitrate to be kept.
    // Only name and codec are copied below, so other attributes do not survive a load and save.
    if (!readAcodec(e, param.sample_fmts)) continue;
    param.attrs[L"name"] = name;
    param.attrs[L"codec"] = codec;
    set.acodec_params[name] = param;
  }
}

void readProfiles(const XMLElement* root, zq_mediaprofileset& set) {
  const XMLElement* list = root->FirstChildElement("profiles");
  for (const XMLElement* e = firstChildIfElement(list); e; e = e->NextSiblingElement()) {
    if (!nameIs(e, L"profile")) continue;
    zq_mediaprofile profile;
    readAttributes(e, profile.values);
    if (const XMLElement* video = e->FirstChildElement("video"))
      readAttributes(video, profile.vcodec_values);
    if (const XMLElement* audio = e->FirstChildElement("audio"))
      readAttributes(audio, profile.acodec_values);
    auto guid = profile.values.find(L"guid");
    if (guid != profile.values.end()) set.profiles[guid->second] = profile;
  }
}

// Checks for a root before it touches the set, so false means nothing was added. The root's tag is
// not checked, and missing sections are simply skipped.
bool readDocument(const XMLDocument& doc, zq_mediaprofileset& set) {
  const XMLElement* root = doc.FirstChildElement();
  if (!root) return false;
  const XMLElement* parameter = root->FirstChildElement("Parameter");
  readMain(root, set);
  readVideo(parameter, set);
  readAudio(parameter, set);
  readProfiles(root, set);
  return true;
}

// The document owns the new element, so callers hold plain pointers that must not outlive doc. The
// parent must belong to the same document.
XMLElement* addChild(XMLDocument& doc, XMLNode* parent, const wchar_t* name) {
  CW2AEX narrow(name);
  XMLElement* element = doc.NewElement(narrow);
  parent->InsertEndChild(element);
  return element;
}

void setAttributes(XMLElement* element, const tkv_map& map) {
  for (const auto& [key, value] : map) SetElementAttr(element, key.c_str(), value.c_str());
}

}  // namespace

void SetElementAttr(XMLElement* element, const wchar_t* name, const wchar_t* value) {
  if (!element || !name) return;
  CW2AEX narrowName(name);
  // A null value is written as an empty attribute instead of being left out.
  CW2AEX narrowValue(value ? value : L"");
  element->SetAttribute(narrowName, narrowValue);
}

bool zq_load_profileset_xml(zq_mediaprofileset& set, const char* data, size_t size) {
  if (!data) return false;
  XMLDocument doc;
  // The text is parsed as a whole before the set is touched, so bad XML leaves the set as it was.
  if (doc.Parse(data, size) != tinyxml2::XML_SUCCESS) return false;
  return readDocument(doc, set);
}

bool zq_mediaprofileset::load(const wchar_t* path) {
  if (!path || !*path) return false;
  // Set before the file is read, so filename names this path even when the load then fails.
  filename = path;
  CW2AEX narrow(path);
  // Only a regular file of a sane size (a FIFO or a device would hang the load).
  std::optional<std::string> bytes = readWholeFile(std::string(narrow), kMaxProfileFileSize);
  if (!bytes) return false;
  XMLDocument doc;
  if (doc.Parse(bytes->data(), bytes->size()) != tinyxml2::XML_SUCCESS) return false;
  return readDocument(doc, *this);
}

bool zq_mediaprofileset::save(const wchar_t* path) const {
  if (!path || !*path) return false;
  XMLDocument doc;
  doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\""));
  XMLElement* root = doc.NewElement("profileset");
  doc.InsertEndChild(root);

  XMLElement* main = addChild(doc, root, L"main");
  for (const auto& [key, value] : main_info) {
    XMLElement* item = addChild(doc, main, key.c_str());
    CW2AEX text(value.c_str());
    item->InsertEndChild(doc.NewText(text));
  }

  XMLElement* parameter = addChild(doc, root, L"Parameter");
  XMLElement* video = addChild(doc, parameter, L"video");
  for (const auto& entry : vcodec_params) {
    XMLElement* vcodec = addChild(doc, video, L"vcodec");
    setAttributes(vcodec, entry.second.attrs);
    for (const auto& [tag, list] : entry.second.options)
      setAttributes(addChild(doc, vcodec, tag.c_str()), list);
  }
  XMLElement* audio = addChild(doc, parameter, L"audio");
  for (const auto& entry : acodec_params) {
    XMLElement* acodec = addChild(doc, audio, L"acodec");
    setAttributes(acodec, entry.second.attrs);
    for (const auto& [bits, rates] : entry.second.sample_fmts) {
      XMLElement* bitsElement = addChild(doc, acodec, L"bits_per_sample");
      SetElementAttr(bitsElement, L"value", bits.c_str());
      for (const auto& [rate, channels] : rates) {
        XMLElement* rateElement = addChild(doc, bitsElement, L"sample_rate");
        SetElementAttr(rateElement, L"value", rate.c_str());
        for (const auto& [channel, bitrate] : channels) {
          XMLElement* channelElement = addChild(doc, rateElement, L"channel");
          SetElementAttr(channelElement, L"value", channel.c_str());
          SetElementAttr(addChild(doc, channelElement, L"bitrate"), L"value",
                         bitrate.second.c_str());
        }
      }
    }
  }

  XMLElement* list = addChild(doc, root, L"profiles");
  for (const auto& entry : profiles) {
    XMLElement* profile = addChild(doc, list, L"profile");
    setAttributes(profile, entry.second.values);
    setAttributes(addChild(doc, profile, L"video"), entry.second.vcodec_values);
    setAttributes(addChild(doc, profile, L"audio"), entry.second.acodec_values);
  }

  // Printed to memory and renamed into place, so a failed write never leaves
  // a truncated profile file behind.
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  CW2AEX narrow(path);
  return writeFileAtomically(
      narrow.get(), std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)));
}
