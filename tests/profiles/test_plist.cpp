// Property-list values and files through libplist, including the size and
// nesting guard in front of the parser.
#include "PropertyList.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>

#include <cstring>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using earmark::test::caseDir;

namespace {

std::optional<PlistValue> parse(const std::string& xml) {
  return plistFromXml(xml.data(), xml.size());
}

std::string wrap(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">" +
         body + "</plist>\n";
}

std::string nested(int depth, const char* open = "<array>", const char* close = "</array>") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return wrap(s);
}

TEST(PropertyList, EveryTypeRoundTripsThroughAFile) {
  PlistValue::Dict dict;
  dict["string"] = "tëxt <&> \"quoted\"";
  dict["empty"] = "";
  dict["yes"] = true;
  dict["no"] = false;
  dict["int"] = int64_t{1234567890123};
  dict["negative"] = int64_t{-42};  // libplist has no signed integers
  dict["min"] = INT64_MIN;
  dict["real"] = 0.1;
  dict["date"] = PlistValue::date(1330956429);  // 2012-03-05 14:07:09 UTC
  dict["old date"] = PlistValue::date(0);       // before libplist's 2001 epoch
  dict["data"] = PlistValue::data({0, 1, 2, 255});
  dict["list"] =
      PlistValue::Array{PlistValue("a"), PlistValue(1), PlistValue(PlistValue::Dict{{"k", "v"}})};
  const PlistValue original(dict);

  const std::string path = caseDir() + "/store.plist";
  ASSERT_TRUE(writePlistFile(path, original));
  auto back = readPlistFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, original);
  EXPECT_EQ((*back)["negative"].toInteger(), -42);
  EXPECT_DOUBLE_EQ((*back)["date"].toDate(), 1330956429);
  // XML property lists keep whole seconds.
  auto fraction = parse(plistToXml(PlistValue::date(1330956429.75)));
  ASSERT_TRUE(fraction);
  EXPECT_DOUBLE_EQ(fraction->toDate(), 1330956429);
  EXPECT_EQ((*back)["list"].array().size(), 3u);
  EXPECT_TRUE((*back)["absent"].isNone());

  // The file is an ordinary XML property list, readable by other tools.
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("<key>string</key>"), std::string::npos);
  EXPECT_NE(text.find("<date>2012-03-05T14:07:09"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(PropertyList, AtomicWriteLeavesNoTemporaryAndKeepsTheOldFileOnFailure) {
  const std::string path = caseDir() + "/a.plist";
  ASSERT_TRUE(writePlistFile(path, PlistValue(PlistValue::Dict{{"k", "one"}})));
  ASSERT_TRUE(writePlistFile(path, PlistValue(PlistValue::Dict{{"k", "two"}})));
  EXPECT_EQ(readPlistFile(path)->operator[]("k").toString(), "two");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(caseDir())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  EXPECT_FALSE(writePlistFile(caseDir() + "/missing/dir/a.plist", PlistValue(PlistValue::Dict{})));
  EXPECT_FALSE(writePlistFile(path, PlistValue()));  // nothing to write
  EXPECT_EQ(readPlistFile(path)->operator[]("k").toString(), "two");
}

TEST(PropertyList, MalformedInputIsUnreadable) {
  const char* bad[] = {
      "",
      "not xml at all",
      "<plist><dict><key>a</key>",
      "<plist><dict><key>a</key><string>x</dict></plist>",
      "bplist00\x01\x02",
      "<plist><integer>12</string></plist>",
  };
  for (const char* text : bad) EXPECT_FALSE(parse(text)) << text;
  // U+0000 is no XML character; libplist would abort on a text holding one.
  const char nulInKey[] = "<dict><key>a\0b</key><string>x</string></dict>";
  EXPECT_FALSE(parse(wrap(std::string(nulInKey, sizeof nulInKey - 1))));
  EXPECT_TRUE(parse(wrap("<dict><key>ab</key><string>x</string></dict>")));
  EXPECT_FALSE(parse(wrap("<string>a&#0;b</string>")));
  EXPECT_FALSE(parse(wrap("<string>a&#x000;b</string>")));
  EXPECT_EQ(parse(wrap("<string>a&#65;b</string>"))->toString(), "aAb");
  EXPECT_FALSE(readPlistFile(caseDir() + "/absent.plist"));
  EXPECT_FALSE(readPlistFile(caseDir()));  // a folder
}

TEST(PropertyList, NestingAndSizeGuard) {
  EXPECT_TRUE(parse(nested(kPlistMaxDepth)));
  EXPECT_FALSE(parse(nested(kPlistMaxDepth + 1)));
  EXPECT_FALSE(parse(nested(200000)));  // would overflow libplist's stack
  EXPECT_FALSE(parse(nested(100000, "<dict><key>k</key>", "</dict>")));
  EXPECT_TRUE(parse(nested(kPlistMaxDepth, "<dict><key>k</key>", "</dict>")));
  // Comments and CDATA do not hide open containers from the guard.
  std::string hidden;
  for (int i = 0; i < 100; ++i) hidden += "<array><!-- </array> --><![CDATA[</array>]]>";
  EXPECT_FALSE(parse(wrap(hidden)));
  std::string subset;
  for (int i = 0; i < 100; ++i) subset += "<array><!DOCTYPE x [ <!ENTITY a \"b\"> </array> ]>";
  EXPECT_FALSE(parse(wrap(subset)));
  // Siblings do not add up; empty containers do not nest.
  std::string wide = "<array>";
  for (int i = 0; i < 5000; ++i) wide += "<dict/><array></array>";
  EXPECT_TRUE(parse(wrap(wide + "</array>")));

  // Values nested too deep are not written either, so every file we write reads back.
  PlistValue deep("leaf");
  for (int i = 0; i < kPlistMaxDepth + 1; ++i) deep = PlistValue(PlistValue::Array{deep});
  EXPECT_TRUE(plistToXml(deep).empty());

  // Size: a valid file just over 1 MiB is refused from disk and from memory.
  std::string big = wrap("<string>" + std::string(kPlistMaxFileSize, 'x') + "</string>");
  EXPECT_FALSE(parse(big));
  const std::string path = caseDir() + "/big.plist";
  std::ofstream(path, std::ios::binary) << big;
  EXPECT_FALSE(readPlistFile(path));
  std::string fits = wrap("<string>" + std::string(kPlistMaxFileSize - 400, 'x') + "</string>");
  ASSERT_LE(fits.size(), kPlistMaxFileSize);
  EXPECT_TRUE(parse(fits));
}

// Runs fn on a thread with a small stack, as a worker thread may have.
void onSmallStack(void (*fn)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* f) -> void* {
                  reinterpret_cast<void (*)()>(f)();
                  return nullptr;
                },
                reinterpret_cast<void*>(fn)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(PropertyList, GuardHoldsOnASmallStack) {
  // Deep nesting that fits in 1 MiB, plain and hidden from a naive tag count;
  // without the guard libplist's recursion overruns a 256 KiB stack.
  onSmallStack([] {
    struct {
      const char* open;
      const char* close;
    } patterns[] = {
        {"<array>", "</array>"},
        {"<array><!-- </array> -->", "</array>"},
        {"<array><!DOCTYPE x [ <!ENTITY a \"b\"> </array> ]>", "</array>"},
        {"<array><?pi </array> ?>", "</array>"},
    };
    for (const auto& p : patterns) {
      size_t unit = std::strlen(p.open) + std::strlen(p.close);
      int depth = static_cast<int>((kPlistMaxFileSize - 400) / unit);
      EXPECT_FALSE(parse(nested(depth, p.open, p.close))) << p.open;
    }
  });
}

TEST(PropertyList, TypedReadsFallBack) {
  PlistValue text("5");
  EXPECT_EQ(text.toInteger(7), 7);
  EXPECT_EQ(PlistValue(2.9).toInteger(), 2);
  EXPECT_EQ(PlistValue(int64_t{3}).toReal(), 3.0);
  EXPECT_EQ(PlistValue(true).toString("no"), "no");
  EXPECT_TRUE(PlistValue(int64_t{1}).toBool(true));  // not a bool: the fallback
  EXPECT_TRUE(text["key"].isNone());
}

}  // namespace
