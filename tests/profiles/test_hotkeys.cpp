// The key table and "hotkey.archive".
#include "HotKeyFile.h"
#include "KeyCode.h"
#include "PropertyList.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

// Positions count from 1, so 0 and 88 are the nearest invalid ones for 87 keys. A missing position
// gives code -1 and not 0, because 0 is the code of "A".
TEST(KeyCodeTable, HoldsTheKeysInAscendingCodeOrder) {
  KeyCode keys;
  EXPECT_EQ(keys.length(), 87);
  EXPECT_FALSE(keys.IsEmpty());
  EXPECT_EQ(keys.keyStringForNthElement(1), "A");
  EXPECT_EQ(keys.keyCodeForNthElement(1), 0);
  EXPECT_EQ(keys.keyCodeForNthElement(87), 126);
  EXPECT_EQ(keys.keyStringForNthElement(87), "\u2191");
  EXPECT_EQ(keys.keyCodeForNthElement(0), -1);
  EXPECT_EQ(keys.keyCodeForNthElement(88), -1);
  EXPECT_EQ(keys.keyStringForNthElement(88), "");
  EXPECT_EQ(keys.keyStringforKeyCode(10), "") << "10 is not in the table";
  // The keypad's "." and "/" have the same labels as the main keys.
  EXPECT_EQ(keys.keyStringforKeyCode(47), keys.keyStringforKeyCode(65));
  EXPECT_EQ(keys.keyStringforKeyCode(44), keys.keyStringforKeyCode(75));
  EXPECT_EQ(keys.keyStringforKeyCode(36), "\u21B5");
  // Going from position to code and back also proves that no code occurs twice: two positions
  // sharing a code could not both come back as themselves. Labels do repeat, as shown above.
  for (int n = 1; n <= keys.length(); ++n)
    EXPECT_EQ(keys.positionOfKeyCode(keys.keyCodeForNthElement(n)), n);
}

// The order of the modifier names is fixed by the text function; the flags are combined bits and
// carry no order.
TEST(KeyCodeTable, CombinationTextReadsShiftAltCtrlThenTheKey) {
  using namespace hotkey;
  EXPECT_EQ(combinationText(kOptionKey | kCmdKey, "R"), "Alt+Ctrl+R");
  EXPECT_EQ(combinationText(kShiftKey | kCmdKey, "R"), "Shift+Ctrl+R");
  EXPECT_EQ(combinationText(kShiftKey | kOptionKey | kCmdKey, "P"), "Shift+Alt+Ctrl+P");
  EXPECT_EQ(combinationText(kShiftKey, "F1"), "Shift+F1");
}

// Keeps the archive in the folder of the running case. The assertion in write() ends only that
// helper when it fails, not the test that called it.
class HotKeyStore : public ::testing::Test {
 protected:
  std::string path() const { return earmark::test::caseDir() + "/hotkey.archive"; }
  void write(PlistValue::Dict dict) const {
    ASSERT_TRUE(writePlistFile(path(), PlistValue(std::move(dict))));
  }
};

// The stored text is command, option, shift and key code, so true, true, false, 15 becomes
// "1,1,0,15". The item with an empty name is not stored, which is why two entries remain.
TEST_F(HotKeyStore, WritesFourFieldsPerSlotAndReadsThemBack) {
  {
    HotKeyFile file(path());
    EXPECT_EQ(file.countOfHotKeys(), 0) << "no file: empty";
    file.addItem("HotKeyRecord", true, true, false, 15);
    file.addItem("HotKeyStop", true, false, true, 1);
    file.addItem("", true, true, true, 2);
    file.saveFile();
  }
  const auto root = readPlistFile(path());
  ASSERT_TRUE(root && root->isDict());
  EXPECT_EQ((*root)["HotKeyRecord"].toString(), "1,1,0,15");
  EXPECT_EQ((*root)["HotKeyStop"].toString(), "1,0,1,1");
  EXPECT_EQ(root->dict().size(), 2u);

  // A second object on the same path, so the values come from the file and not from the memory of
  // the first.
  HotKeyFile again(path());
  EXPECT_EQ(again.modifier("hotkeyrecord"), hotkey::kCmdKey | hotkey::kOptionKey)
      << "names ignore case";
  EXPECT_EQ(again.parseCodeValue("HotKeyRecord"), 15);
  EXPECT_EQ(again.modifier("HotKeyStop"), hotkey::kCmdKey | hotkey::kShiftKey);
  EXPECT_FALSE(again.getHotKeyInfo("HotKeyPause"));
  // 0 is also the code of "A" in the key table, so this result alone does not tell that a slot is
  // missing.
  EXPECT_EQ(again.parseCodeValue("HotKeyPause"), 0) << "missing: code 0";
  EXPECT_EQ(again.modifier("HotKeyPause"), 0u);
}

// One stored text with the modifier bits, key code and field check it must give.
struct ValueCase {
  const char* value;
  uint32_t bits;
  int code;
  bool fourFields;
};

// A flag counts as set for a positive number, "YES" or "true"; "no", "00" and "-1" leave it unset.
// Spaces before a number and a plus sign are accepted, so " 2, 1,0,+9" gives command, option and
// code 9. With any field count other than four shown here, the bits and code are 0.
TEST_F(HotKeyStore, ReadsEachValueByTheFieldRules) {
  const ValueCase cases[] = {
      {"1,1,0,15", hotkey::kCmdKey | hotkey::kOptionKey, 15, true},
      {"1,1,15", 0, 0, false},                    // three fields count as missing
      {"1,1,0,15,2", 0, 0, false},                // five as well
      {"-1,1,0,3", hotkey::kOptionKey, 3, true},  // -1 is not set
      {"YES,0,true,7", hotkey::kCmdKey | hotkey::kShiftKey, 7, true},
      {"0,no,00,x", 0, 0, true},  // a code without digits reads 0
      {" 2, 1,0,+9", hotkey::kCmdKey | hotkey::kOptionKey, 9, true},
  };
  for (const ValueCase& c : cases) {
    write({{"HotKeyPause", PlistValue(c.value)}});
    HotKeyFile file(path());
    EXPECT_EQ(file.modifier("HotKeyPause"), c.bits) << c.value;
    EXPECT_EQ(file.parseCodeValue("HotKeyPause"), c.code) << c.value;
    // Fields count from 0, so 3 is the key code. It has a value even for "x", whose code reads 0:
    // what decides is the number of fields, not their content.
    EXPECT_EQ(file.parseValue("HotKeyPause", 3).has_value(), c.fourFields) << c.value;
  }
}

// Separates a file that cannot be used, where readFile() fails, from a dictionary with unusable
// values, where it succeeds but keeps no entry. The same object reads the replaced file again.
TEST_F(HotKeyStore, AFileThatIsNoDictionaryReadsEmpty) {
  ASSERT_TRUE(writeFileAtomically(path(), "not a property list"));
  HotKeyFile file(path());
  EXPECT_FALSE(file.readFile());
  EXPECT_EQ(file.countOfHotKeys(), 0);
  write({{"HotKeyRecord", PlistValue(int64_t{3})}});
  EXPECT_TRUE(file.readFile());
  EXPECT_EQ(file.countOfHotKeys(), 0) << "values that are no strings are left out";
}

}  // namespace
