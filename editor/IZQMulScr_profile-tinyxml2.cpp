// The description writer over tinyxml2.
#include "IZQMulScr_profile.h"

#include <tinyxml2.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string narrow(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) {
    auto c = static_cast<uint32_t>(*text);
    if (c <= 0xFF) {
      out += static_cast<char>(c);
    } else if (c <= 0x7FF) {
      out += static_cast<char>(0xC0 | (c >> 6));
      // U+0416 becomes the bytes D0 96: the upper bits give 0x10, the lower six 0x16.
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      // U+4E2D becomes E4 B8 AD, with 4, 6 and 6 bits in the three bytes.
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
      // U+1F600 becomes F0 9F 98 80. Values above 0x10FFFF match no branch and are dropped.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// An attribute name the reader can find again: an XML name of ASCII letters,
// digits, '_', '-', '.' and ':', not starting with a digit, '-' or '.'.
bool validName(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

// Builds the document in memory and writes it on request. Groups and tracks are addressed by
// index, and these indices stay valid because nothing is ever removed. The document owns the
// elements; groups_ only points at them.
class CZQMulScr_profile final : public IZQMulScr_profile {
 public:
  CZQMulScr_profile() {
    // The XML declaration has to come before the root element, so it is inserted first.
    doc_.InsertEndChild(doc_.NewDeclaration());
    root_ = doc_.NewElement("zqmulsrc");
    doc_.InsertEndChild(root_);
  }
  ~CZQMulScr_profile() override = default;

  int NewGroup(int type) override {
    // Checked before an element is created, so a refused type leaves the document unchanged.
    if (type != 0 && type != 1) return -1;
    tinyxml2::XMLElement* g = doc_.NewElement("zqgroup");
    g->SetAttribute("type", type == 1 ? "audio" : "video");
    root_->InsertEndChild(g);
    groups_.push_back({g, {}});
    return static_cast<int>(groups_.size()) - 1;
  }

  int SetGroupAttribute(int group, const wchar_t* name, const wchar_t* value) override {
    return setAttribute(groupElement(group), name, value);
  }

  int NewTrack(int group) override {
    tinyxml2::XMLElement* g = groupElement(group);
    if (!g) return -1;
    tinyxml2::XMLElement* t = doc_.NewElement("zqtrack");
    g->InsertEndChild(t);
    std::vector<tinyxml2::XMLElement*>& tracks = groups_[static_cast<size_t>(group)].tracks;
    tracks.push_back(t);
    // Track numbers count within their group, so the first track of every group is 0.
    return static_cast<int>(tracks.size()) - 1;
  }

  int SetTrackAttribute(int group, int track, const wchar_t* name, const wchar_t* value) override {
    // This check must come first, as the indexing below has no bounds check of its own.
    if (!groupElement(group)) return -1;
    std::vector<tinyxml2::XMLElement*>& tracks = groups_[static_cast<size_t>(group)].tracks;
    if (track < 0 || static_cast<size_t>(track) >= tracks.size()) return -1;
    return setAttribute(tracks[static_cast<size_t>(track)], name, value);
  }

  int WriteFile(const wchar_t* path) override {
    std::string target = narrow(path);
    if (target.empty()) return -1;
    // Written beside the target and renamed over it, so a reader never sees half a file.
    std::string temp = target + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return -1;
    bool ok = doc_.SaveFile(f, false) == tinyxml2::XML_SUCCESS;
    // The call stands before `&& ok` so that it runs even after an earlier failure; otherwise
    // short-circuiting would skip fclose and leak the file.
    ok = std::fflush(f) == 0 && ok;
    // The data is forced to disk before the rename, so that a crash is less likely to leave the
    // target name on an incomplete file.
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), target.c_str()) == 0) return 0;
    // On failure only the temporary file goes; an existing target keeps its old content.
    std::remove(temp.c_str());
    return -1;
  }

 private:
  struct Group {
    tinyxml2::XMLElement* element;
    std::vector<tinyxml2::XMLElement*> tracks;
  };

  tinyxml2::XMLElement* groupElement(int group) {
    return group >= 0 && static_cast<size_t>(group) < groups_.size()
               ? groups_[static_cast<size_t>(group)].element
               : nullptr;
  }

  static int setAttribute(tinyxml2::XMLElement* e, const wchar_t* name, const wchar_t* value) {
    std::string n = narrow(name);
    // Refusing bad names here keeps the written XML well formed, since the name goes into the tag
    // as it stands.
    if (!e || !validName(n)) return -1;
    // A null value becomes an empty string, and setting a name again replaces its earlier value.
    e->SetAttribute(n.c_str(), narrow(value).c_str());
    return 0;
  }

  tinyxml2::XMLDocument doc_;
  tinyxml2::XMLElement* root_ = nullptr;
  std::vector<Group> groups_;
};

}  // namespace

IZQMulScr_profile* CreateIZQMulScr_P() { return new (std::nothrow) CZQMulScr_profile; }

// Deletes through the interface, which works because its destructor is virtual; null is ignored.
void DestroyIZQMulScr_P(IZQMulScr_profile* writer) { delete writer; }
