// The device-recording format lists built from the shipped profile sets.
#include "app_fixture.h"

#include "Images.h"
#include "PropertyList.h"
#include "Tool.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <filesystem>

namespace shelltest {
namespace {

void choose(QComboBox* list, const QString& title) {
  // findText returns -1 for a title that is not listed; stopping here keeps the helper from
  // clearing the selection with setCurrentIndex(-1).
  const int at = list->findText(title);
  ASSERT_GE(at, 0) << title.toStdString();
  list->setCurrentIndex(at);
  emit list->activated(at);
}

// Walks the type list from aac to aiff to wav and back to aiff, checking after each step which
// entries the dependent lists offer or which earlier choices survive the change.
TEST_F(ShellTest, FormatListsFollowTheDeviceProfilesAndKeepChoices) {
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  EXPECT_EQ(entries(ui.m_comOutType), (QStringList{"aac", "aiff", "flac", "mp3", "opus", "wav"}))
      << "in the order of the files";
  // The first type, its first bits, 44100 and Stereo when offered.
  EXPECT_EQ(ui.m_comOutType->currentText(), "aac");
  EXPECT_EQ(ui.m_comOutBits->currentText(), "16");
  EXPECT_EQ(ui.m_comOutRate->currentText(), "44100");
  EXPECT_EQ(ui.m_comOutChannel->currentText(), "Stereo");
  const QStringList rates = entries(ui.m_comOutRate);
  // Sorted as text, 22050 would come ahead of 8000, because 2 sorts before 8.
  EXPECT_EQ(rates.first(), "8000") << "rates sort by value, not as text";
  EXPECT_EQ(rates.last(), "96000");
  EXPECT_TRUE(ui.m_stcOutFile->text().endsWith("/audio recording.m4a"))
      << ui.m_stcOutFile->text().toStdString();

  choose(ui.m_comOutType, "aiff");
  EXPECT_EQ(entries(ui.m_comOutBits), (QStringList{"16", "24", "32"})) << "each codec entry's bits";
  choose(ui.m_comOutRate, "22050");
  choose(ui.m_comOutChannel, "Mono");
  EXPECT_TRUE(ui.m_stcOutFile->text().endsWith("/audio recording.aiff"));

  // wav: PCM 16 and 24 bits and 8-bit mu-law; the choices are kept.
  choose(ui.m_comOutType, "wav");
  // Unlike the rates, the bits are not in order of value: 8 comes last.
  EXPECT_EQ(entries(ui.m_comOutBits), (QStringList{"16", "24", "8"}));
  EXPECT_EQ(ui.m_comOutBits->currentText(), "16");
  EXPECT_EQ(ui.m_comOutRate->currentText(), "22050");
  EXPECT_EQ(ui.m_comOutChannel->currentText(), "Mono");
  EXPECT_TRUE(ui.m_stcOutFile->text().endsWith("/audio recording.wav"));
  choose(ui.m_comOutBits, "8");

  // Back to aiff: the remembered 8 bits are not offered, so its first entry; the rest is kept.
  choose(ui.m_comOutType, "aiff");
  EXPECT_EQ(ui.m_comOutBits->currentText(), "16");
  EXPECT_EQ(ui.m_comOutRate->currentText(), "22050");
}

// Choices remembered by earlier builds, whose only WAV was 8-bit mu-law.
TEST_F(ShellTest, EarlierDeviceChoicesLoad) {
  // The choices are written before the control exists, so the folder for them is created here
  // first.
  std::filesystem::create_directories(Tool::appSupportPath());
  // All four values are stored as strings, numbers included, matching the text of the list
  // entries.
  Tool::writeProfile("DeviceType", PlistValue(std::string("wav")));
  Tool::writeProfile("DeviceBits", PlistValue(std::string("8")));
  Tool::writeProfile("DeviceRate", PlistValue(std::string("22050")));
  Tool::writeProfile("DeviceChannels", PlistValue(std::string("Mono")));
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  EXPECT_EQ(ui.m_comOutType->currentText(), "wav");
  EXPECT_EQ(ui.m_comOutBits->currentText(), "8");
  EXPECT_EQ(ui.m_comOutRate->currentText(), "22050");
  EXPECT_EQ(ui.m_comOutChannel->currentText(), "Mono");
  // Looks past the lists: the choices must also reach the format the device controller builds,
  // with Mono giving 1 channel and 8 bits of wav giving mu-law.
  const AudioStreamBasicDescription f = control->device().construcASBD();
  EXPECT_EQ(f.mFormatID, kAudioFormatULaw) << "still mu-law";
  EXPECT_EQ(f.mBitsPerChannel, 8u);
  EXPECT_EQ(f.mChannelsPerFrame, 1u);
}

TEST_F(ShellTest, FileExtensionAndChannelLabels) {
  auto control = start();
  ASSERT_EQ(control->ui().m_comOutType->currentText(), "aac");
  EXPECT_EQ(control->device().outputExtName(), "m4a") << "aac files are written as m4a";
  // An extension that already matches is kept, whatever its case. Any other ending is treated as
  // part of the name and m4a is added, so a.wav becomes a.wav.m4a, and an m4a in the middle of a
  // name does not count.
  const std::pair<const char*, const char*> names[] = {{"take", "take.m4a"},
                                                       {"take.M4A", "take.M4A"},
                                                       {"a.wav", "a.wav.m4a"},
                                                       {"take.m4a.x", "take.m4a.x.m4a"}};
  for (auto [given, expected] : names)
    EXPECT_EQ(control->device().setFileExtName(given), expected) << given;
  // Labels are read without regard to case, and plain digits are taken as the number itself.
  EXPECT_EQ(control->device().textToNum("stereo"), 2);
  EXPECT_EQ(control->device().textToNum("Mono"), 1);
  EXPECT_EQ(control->device().textToNum("6"), 6);
  EXPECT_EQ(control->device().numToText(2), "Stereo");
  EXPECT_EQ(control->device().numToText(0), "0");
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

TEST_F(ShellTest, VolumePictureAndScalarFollowTheSlider) {
  auto control = start();
  QSlider* slider = control->ui().m_volSld;
  QLabel* picture = control->ui().m_volView;
  slider->setRange(0, 100);
  // Two of the positions sit on an edge between pictures: 66 still shows louder.png and 67 already
  // shows loudest.png.
  const std::pair<int, const char*> cases[] = {{0, "silent.png"},   {10, "loud.png"},
                                               {34, "louder.png"},  {66, "louder.png"},
                                               {67, "loudest.png"}, {100, "loudest.png"}};
  for (auto [position, image] : cases) {
    slider->setValue(position);
    // Pictures are compared as images, by their content, since two pixmaps holding the same
    // picture need not be the same object.
    EXPECT_EQ(picture->pixmap().toImage(), imageNamed(image).toImage()) << position;
    EXPECT_FLOAT_EQ(control->device().vol(), position / 100.0f);
  }
  // With minimum equal to maximum a position has no share of the range to give, so the volume
  // takes the fixed value 1 while the picture is the silent one.
  slider->setRange(5, 5);
  control->device().setVolImage();
  EXPECT_FLOAT_EQ(control->device().vol(), 1.0f) << "a slider without range gives full volume";
  EXPECT_EQ(picture->pixmap().toImage(), imageNamed("silent.png").toImage());
}

}  // namespace
}  // namespace shelltest
