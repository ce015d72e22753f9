// Saving: the numbering of save names, the choice between a new name and replacing a file,
// the temporary file of a replacing save, and the failures that must leave an existing file
// intact (an unwritable target or directory, a write error, an interrupted save).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "gif_oracle.h"

namespace kal {
namespace {

// A temporary file of a replacing save left in the current directory.
bool temp_file_left() {
  for (const std::string& name : list_directory_files(".")) {
    const std::string prefix = SAVE_TEMP_PREFIX, suffix = SAVE_TEMP_SUFFIX;
    // The size test comes first for two reasons: a name shorter than the suffix would make the
    // unsigned subtraction wrap and `compare` throw, and a name in which prefix and suffix share
    // characters must not count as a match.
    if (name.size() >= prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  }
  return false;
}

namespace fs = std::filesystem;
using test::FilesTest;
using test::giflib_decode;

FileName name_of(const char* text) {
  return ImageDescription::file_name(text);
}

// The digits just before the extension count up, and leading zeros stay. A carry that needs one
// more digit takes the place of the character before the number, so kalei999 becomes kale1000 at
// the same length; with nothing there to give up, 999 grows to 1000. A name without a number gives
// its last character to a 1. Dots in the directory part do not start an extension. The twenty
// nines are more than 64 bits can hold, so the count cannot go through a plain integer.
TEST(NextSaveName, AdvancesTheNumberAtTheEndOfTheFileName) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"kalei001", "kalei002"},
      {"kalei009", "kalei010"},
      {"kalei099", "kalei100"},
      {"kalei999", "kale1000"},
      {"kalei", "kale1"},
      {"kalei000", "kalei001"},
      {"kalei0", "kalei1"},
      {"k9", "10"},
      {"999", "1000"},
      {"7", "8"},
      {"", "1"},
      {"pic12.gif", "pic13.gif"},
      {"pic19.gif", "pic20.gif"},
      {"pic.gif", "pi1.gif"},
      {"images/kalei001", "images/kalei002"},
      {"images/kalei999.gif", "images/kale1000.gif"},
      {"/tmp/a.b/shot", "/tmp/a.b/sho1"},
      {"/tmp/a.b/shot41.pot", "/tmp/a.b/shot42.pot"},
      {"v1.2/mandel", "v1.2/mande1"},
      {"twenty-digits-99999999999999999999", "twenty-digits100000000000000000000"},
  };
  for (const Case& c : cases) {
    FileName name = name_of(c.before);
    EXPECT_TRUE(next_save_name(name)) << c.before;
    EXPECT_STREQ(name.data(), c.after) << c.before;
  }
}

// Both names are 79 characters long. The nines have no letter to give up and would grow to 80, so
// the call returns false and changes nothing; 123456789 becomes 123456790 in the same space, which
// shows that the length of the result decides.
TEST(NextSaveName, ResultThatWouldNotFitLeavesTheNameAlone) {
  std::string nines(79, '9');
  FileName name = name_of(nines.c_str());
  EXPECT_FALSE(next_save_name(name));
  EXPECT_EQ(std::string(name.data()), nines);
  std::string full = std::string(70, 'a') + "123456789";
  name = name_of(full.c_str());
  EXPECT_TRUE(next_save_name(name));
  EXPECT_EQ(std::string(name.data()), std::string(70, 'a') + "123456790");
}

class SaveImageTest : public FilesTest {
 public:
  void SetUp() override {
    FilesTest::SetUp();
    use_screen(96, 40, 256);
    draw_noise(21, 3);
  }
  // The ASSERT needs a function returning void and leaves only this helper: after a failed write
  // the test is marked as failed but still runs on.
  static void put_file(const std::string& path, const std::string& text) {
    ASSERT_TRUE(write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
  }
  static std::string text_of(const std::string& path) {
    std::vector<uint8_t> b = test::file_bytes(path);
    return std::string(b.begin(), b.end());
  }
  // Compares with the image as it is at the time of the call, not as it was when the file was
  // saved. Drawing again after a save therefore makes the older file stop matching, which the
  // timed saves below rely on.
  static bool holds_image(const std::string& path) {
    test::DecodedGif d = giflib_decode(test::file_bytes(path));
    return d.ok && d.pixels == image_pixels();
  }
};

// The extension goes to the file and not into the buffer: kalei001 is written as kalei001.gif, and
// the caller's name moves on to kalei002, still without an extension.
TEST_F(SaveImageTest, NewFileGetsTheDefaultExtensionAndTheBufferNamesTheNext) {
  EXPECT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_TRUE(holds_image("kalei001.gif"));
  EXPECT_STREQ(run_settings.save_name.data(), "kalei002");
  EXPECT_EQ(display().message(), " File saved as kalei001.gif ");
  EXPECT_FALSE(temp_file_left());
  EXPECT_TRUE(test::messages.empty());
}

// The save steps over the taken name by itself, so one call moves the buffer two numbers on: 001
// is taken, 002 is written, 003 is next.
TEST_F(SaveImageTest, ExistingFileIsSkippedWhenOverwriteIsOff) {
  put_file("kalei001.gif", "an older image");
  EXPECT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_EQ(text_of("kalei001.gif"), "an older image");
  EXPECT_TRUE(holds_image("kalei002.gif"));
  EXPECT_STREQ(run_settings.save_name.data(), "kalei003");
  EXPECT_EQ(display().message(), " File saved as kalei002.gif ");
}

TEST_F(SaveImageTest, OverwriteReplacesTheFileThroughTheTemporaryFile) {
  put_file("kalei001.gif", "an older image");
  run_settings.overwrite = 1;
  EXPECT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_TRUE(holds_image("kalei001.gif"));
  EXPECT_FALSE(temp_file_left());
  EXPECT_STREQ(run_settings.save_name.data(), "kalei002");
}

TEST_F(SaveImageTest, NameWithDirectoryAndExtension) {
  fs::create_directory("out");
  put_file("out/pic7.png", "older");
  FileName name = name_of("out/pic7.png");
  run_settings.overwrite = 1;
  EXPECT_EQ(save_current_image(name), 0);
  EXPECT_TRUE(holds_image("out/pic7.png"));
  EXPECT_FALSE(temp_file_left());
  // `temp_file_left` looks in the current directory only. This listing covers the target's own
  // directory, where a leftover temporary file would show up as a second name.
  EXPECT_TRUE(list_directory_files("out") == std::vector<std::string>{"pic7.png"});
  EXPECT_STREQ(name.data(), "out/pic8.png");
  EXPECT_EQ(display().message(), " File saved as pic7.png ");
}

// Opens the real file and fails every write after a number of bytes, or only at close.
size_t fail_after = 0;
// Kept at file scope because the `open_output` hook is called with a path and nothing else.
// Neither value is reset between tests, so a test that installs the sink has to set the ones it
// depends on before it saves.
bool fail_at_close = false;
class FullDiskSink : public ByteSink {
 public:
  bool open(const std::string& path) { return file_.open(path); }
  bool write(const uint8_t* data, size_t size) override {
    // A write that would cross the limit is refused whole and not counted. What was accepted
    // earlier is already in the real file, so a failed save has a real partial file to deal with.
    if (written_ + size > fail_after) return false;
    written_ += size;
    return file_.write(data, size);
  }
  bool flush() override { return file_.flush(); }
  // The real file is closed first, whatever the flag says; with the operands swapped, a simulated
  // failure would leave it open.
  bool close() override { return file_.close() && !fail_at_close; }

 private:
  FileSink file_;
  size_t written_ = 0;
};
std::unique_ptr<ByteSink> open_full_disk(const std::string& path) {
  auto sink = std::make_unique<FullDiskSink>();
  if (!sink->open(path)) return nullptr;
  return sink;
}

// The limits pick the stage that fails. 5 bytes end inside the 6-byte signature; 2000 lie beyond
// signature, screen descriptor and a 256-colour table (6 + 7 + 768 = 781 bytes); 1 << 20 is far
// more than a 96 x 40 image needs, so there only the close fails.
TEST_F(SaveImageTest, WriteErrorLeavesTheReplacedFileIntactAndRemovesTheTemporaryFile) {
  const std::vector<uint8_t> before = display().frame();
  struct Case {
    const char* name;
    size_t limit;
    bool at_close;
  } cases[] = {
      {"in the header", 5, false},
      {"in the image data", 2000, false},
      {"only when closing", 1 << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::messages.clear();
    put_file("kalei001.gif", "the only copy");
    FileName name = name_of("kalei001");
    run_settings.overwrite = 1;
    fail_after = c.limit;
    fail_at_close = c.at_close;
    save_hooks.open_output = open_full_disk;
    EXPECT_EQ(save_current_image(name), -1);
    EXPECT_EQ(text_of("kalei001.gif"), "the only copy");
    EXPECT_FALSE(temp_file_left());
    // A failed replacement reports the error and asks nothing, since the original is still there;
    // a new file gets a second message, the question tested next.
    ASSERT_EQ(test::messages.size(), 1u) << "no offer to replace the file with a broken one";
    EXPECT_EQ(test::messages[0].text, "Error Writing to disk (Disk full?)");
    EXPECT_EQ(display().message(), " *interrupted* save ");
    EXPECT_EQ(display().frame(), before) << "stripes removed";
  }
}

TEST_F(SaveImageTest, WriteErrorOnANewFileOffersToDeleteIt) {
  fail_after = 3000;
  fail_at_close = false;
  save_hooks.open_output = open_full_disk;
  // Cancel (-1) has to come first: it deletes full.gif, so the second round writes the same name
  // again. The other way round the kept file would push the next save on to ful1.gif, and the
  // expected text would not match.
  for (int answer : {-1, 0}) {
    SCOPED_TRACE(answer);
    test::messages.clear();
    test::message_answer = answer;
    FileName name = name_of("full");
    EXPECT_EQ(save_current_image(name), -1);
    ASSERT_EQ(test::messages.size(), 2u);
    EXPECT_EQ(test::messages[0].text, "Error Writing to disk (Disk full?)");
    EXPECT_EQ(test::messages[1].text,
              "Save of full.gif interrupted.\nCancel to delete the file,\ncontinue to keep the "
              "partial image.");
    EXPECT_EQ(test::messages[1].flags, STOPMSG_CANCEL);
    EXPECT_EQ(file_exists("full.gif"), answer == 0);
  }
}

// The answer -1 also means cancel here, so the partial file is deleted as well as the batch state
// going from 1 to 3.
TEST_F(SaveImageTest, FailedSaveInBatchModeSetsBatchStateThree) {
  run_settings.batch = 1;
  test::message_answer = -1;  // the batch message service answers at once
  fail_after = 100;
  save_hooks.open_output = open_full_disk;
  EXPECT_EQ(save_current_image(run_settings.save_name), -1);
  EXPECT_EQ(run_settings.batch, 3);
  EXPECT_FALSE(file_exists("kalei001.gif"));
}

TEST_F(SaveImageTest, TemporaryFileHasANameOfItsOwn) {
  // Anything of the name an older release used for its temporary file is left alone.
  fs::create_directory("out");
  put_file("out/kalei001.gif", "the only copy");
  // A directory of this name would make a save fail that tried to open or replace it as a file, so
  // the successful save below shows that the name is not used.
  fs::create_directory("out/kaleidon.tmp");
  FileName name = name_of("out/kalei001");
  run_settings.overwrite = 1;
  EXPECT_EQ(save_current_image(name), 0);
  EXPECT_TRUE(holds_image("out/kalei001.gif"));
  EXPECT_TRUE(fs::is_directory("out/kaleidon.tmp"));
  EXPECT_TRUE(test::messages.empty());
}

TEST_F(SaveImageTest, UnwritableDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  fs::create_directory("ro");
  put_file("ro/kalei001.gif", "the only copy");
  // Without write permission the files inside can still be found and read, but no entry can be
  // added. That stops the temporary file of a replacing save and a new file alike, each with its
  // own message.
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
  FileName name = name_of("ro/kalei001");
  run_settings.overwrite = 1;
  EXPECT_EQ(save_current_image(name), -1);
  EXPECT_EQ(test::messages.at(0).text, "Can't create a temporary file beside ro/kalei001.gif");
  EXPECT_EQ(text_of("ro/kalei001.gif"), "the only copy");
  name = name_of("ro/new");
  EXPECT_EQ(save_current_image(name), -1);
  EXPECT_EQ(test::messages.at(1).text, "Can't create ro/new.gif");
  // Removing entries needs write permission on the directory, so it is given back before the test
  // ends.
  fs::permissions("ro", fs::perms::owner_all);
  EXPECT_EQ(text_of("ro/kalei001.gif"), "the only copy");
  EXPECT_FALSE(file_exists("ro/new.gif"));
}

TEST_F(SaveImageTest, TargetThatCannotBeWritten) {
  // A directory of the file's name cannot be replaced by the image.
  fs::create_directory("kalei001.gif");
  run_settings.overwrite = 1;
  EXPECT_EQ(save_current_image(run_settings.save_name), -1);
  ASSERT_EQ(test::messages.size(), 1u);
  EXPECT_EQ(test::messages[0].text, "Can't write kalei001.gif");
  EXPECT_TRUE(fs::is_directory("kalei001.gif"));
  EXPECT_FALSE(temp_file_left());

  if (::geteuid() == 0) return;  // file permissions do not stop the superuser
  test::messages.clear();
  // Overwrite is still on, so the save aims at locked.gif itself and not at the next name. The
  // directory is writable, and a rename over a read-only file would succeed there; the file's own
  // permission has to be checked for the save to be refused.
  put_file("locked.gif", "read only");
  fs::permissions("locked.gif", fs::perms::owner_read);
  FileName name = name_of("locked");
  EXPECT_EQ(save_current_image(name), -1);
  EXPECT_EQ(test::messages.at(0).text, "Can't write locked.gif");
  EXPECT_EQ(text_of("locked.gif"), "read only");
}

TEST_F(SaveImageTest, InterruptedReplacementCancelKeepsTheOriginalContinueReplacesIt) {
  const std::string dialog =
      "Save of kalei001.gif interrupted.\nCancel to retain the original file,\ncontinue to "
      "replace original with new partial image.";
  test::KeyAtPoll key;
  set_key_source(&key);
  run_settings.overwrite = 1;
  for (int answer : {-1, 0}) {
    SCOPED_TRACE(answer);
    put_file("kalei001.gif", "the original");
    test::messages.clear();
    test::message_answer = answer;
    // Set anew in each round, so that both saves are interrupted at the same point.
    key.press('q', 3);
    FileName name = name_of("kalei001");
    EXPECT_EQ(save_current_image(name), -1);
    take_key();
    ASSERT_EQ(test::messages.size(), 1u);
    EXPECT_EQ(test::messages[0].text, dialog);
    EXPECT_EQ(test::messages[0].flags, STOPMSG_CANCEL);
    EXPECT_FALSE(temp_file_left());
    if (answer < 0) {
      EXPECT_EQ(text_of("kalei001.gif"), "the original");
    } else {
      std::vector<uint8_t> partial = test::file_bytes("kalei001.gif");
      ASSERT_GT(partial.size(), 6u);
      EXPECT_EQ(std::string(partial.begin(), partial.begin() + 6), "GIF89a");
      // The semicolon is the GIF trailer: the partial image is a properly ended file, not one cut
      // off in the middle. The save still returns -1 although the original was replaced.
      EXPECT_EQ(partial.back(), ';');
    }
  }
}

// Overwrite stays off throughout. The first timed save picks a free name and sets
// `resaves_started`; from then on the saves replace that file and the buffer stays at kalei002.
// The final one replaces it once more, then moves the buffer to kalei003 and clears both parts of
// the state.
TEST_F(SaveImageTest, TimedSavesReplaceTheFileTheyStarted) {
  put_file("kalei001.gif", "older");
  // The first timed save finds kalei001 taken, moves on and keeps naming kalei002.
  save_state.resave_mode = RESAVE_TIMED;
  EXPECT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_EQ(text_of("kalei001.gif"), "older");
  EXPECT_TRUE(holds_image("kalei002.gif"));
  EXPECT_STREQ(run_settings.save_name.data(), "kalei002");
  EXPECT_TRUE(save_state.resaves_started);
  EXPECT_EQ(display().message(), "") << "timed saves say nothing";

  // New pixels, so that the check of kalei002.gif passes only if the second save really rewrote
  // it.
  draw_noise(77, 2);
  EXPECT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_TRUE(holds_image("kalei002.gif"));
  EXPECT_FALSE(file_exists("kalei003.gif"));

  // The last timed save replaces it too, and the next save starts a new file.
  draw_noise(78, 2);
  save_state.resave_mode = RESAVE_FINAL;
  EXPECT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_TRUE(holds_image("kalei002.gif"));
  EXPECT_STREQ(run_settings.save_name.data(), "kalei003");
  EXPECT_EQ(save_state.resave_mode, RESAVE_NONE);
  EXPECT_FALSE(save_state.resaves_started);
  EXPECT_FALSE(temp_file_left());
}

// A snapshot made by hand, with no screen: pixel (x, y) of the w x h image is
// (x * step + y) % 256, and the description has its own iteration limit.
SaveSnapshot hand_made(int w, int h, int step, int32_t max_iter) {
  // Pixels are stored row by row from the top, the order in which the decoded file is compared.
  // With w = 30, h = 7 and step 3 the last one, (29, 6), is 87 + 6 = 93.
  SaveSnapshot s;
  s.x_dots = w;
  s.y_dots = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.pixels.push_back(static_cast<uint8_t>((x * step + y) % 256));
  s.info.desc.max_iter = max_iter;
  s.info.calc_state = CALC_COMPLETED;
  return s;
}

// The two snapshots differ in size, pattern and iteration limit, so anything taken from the other
// snapshot or from the program's own image would show. The first save turns shot into sho1, which
// the second one uses and turns into sho2.
TEST_F(SaveImageTest, TwoSnapshotsSaveTwoFilesAndLeaveTheProgramsImageAlone) {
  const std::vector<uint8_t> frame = display().frame();
  const SaveSnapshot first = hand_made(30, 7, 3, 500), second = hand_made(17, 11, 5, 600);
  FileName name = name_of("shot");
  ASSERT_EQ(save_image(name, first), SaveResult::SAVED);
  ASSERT_EQ(save_image(name, second), SaveResult::SAVED);
  EXPECT_STREQ(name.data(), "sho2");

  struct Case {
    const char* file;
    const SaveSnapshot& snap;
  } cases[] = {{"shot.gif", first}, {"sho1.gif", second}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> gif = test::file_bytes(c.file);
    test::DecodedGif d = giflib_decode(gif);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, c.snap.x_dots);
    EXPECT_EQ(d.height, c.snap.y_dots);
    EXPECT_EQ(d.pixels, c.snap.pixels);
    LoadedImage loaded;
    ASSERT_EQ(decode_fractal_info(gif, c.file, LoadContext{}, ImageDescription{}, ThreeDSettings{},
                                  loaded),
              0);
    EXPECT_EQ(loaded.desc.max_iter, c.snap.info.desc.max_iter);
  }
  EXPECT_EQ(display().frame(), frame) << "no stripes without a screen";
  EXPECT_EQ(display().message(), "");
  EXPECT_TRUE(test::messages.empty());
}

int sounds = 0, ends = 0;
void count_sound() {
  ++sounds;
}
void count_end() {
  ++ends;
}

TEST_F(SaveImageTest, CompletionSoundAndEndAfterSaveWhenSavetimeIsNegative) {
  sounds = ends = 0;
  save_hooks.completion_sound = count_sound;
  save_hooks.end_program = count_end;
  EXPECT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_EQ(sounds, 1);
  EXPECT_EQ(ends, 0);

  run_settings.save_time = -2;
  // Puts a directory where the next save wants its file, since the first save left the buffer at
  // kalei002; with overwrite on the name is not skipped and the save fails.
  fs::create_directory("kalei002.gif");
  run_settings.overwrite = 1;
  EXPECT_EQ(save_current_image(run_settings.save_name), -1);
  EXPECT_EQ(ends, 0) << "only after a successful save";
  // The directory is still in the way of kalei002.gif, so this save can succeed only because the
  // failed one has already moved the name on. Two sounds for three saves show that the failure
  // made none.
  EXPECT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_EQ(sounds, 2);
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// A store of the disk-video modes that can be told it lost pixels.
class LosingStore final : public FrameStore {
 public:
  // The display takes ownership of the store, so the test keeps hold of the flag through this
  // pointer. The bool must outlive the store's use.
  explicit LosingStore(bool* lost) : lost_(lost) {}
  int start_store(int32_t w, int32_t h, int) override {
    w_ = w, h_ = h;
    bytes_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    return FRAME_STORE_STARTED;
  }
  void end_store() override { bytes_.clear(), w_ = h_ = 0; }
  bool active() const override { return w_ > 0; }
  int32_t row_size() const override { return w_; }
  int32_t row_count() const override { return h_; }
  int read_pixel(int32_t c, int32_t r) override {
    // Positions outside the image read as 0, and writes there are dropped, so a stray coordinate
    // cannot reach outside `bytes_`.
    return c < 0 || r < 0 || c >= w_ || r >= h_ ? 0 : bytes_[static_cast<size_t>(r * w_ + c)];
  }
  void write_pixel(int32_t c, int32_t r, int color) override {
    if (c >= 0 && r >= 0 && c < w_ && r < h_)
      bytes_[static_cast<size_t>(r * w_ + c)] = static_cast<uint8_t>(color);
  }
  bool failed() const override { return *lost_; }

 private:
  bool* lost_;
  int32_t w_ = 0, h_ = 0;
  std::vector<uint8_t> bytes_;
};

// An image drawn into a disk-video store is saved from it, unless the store lost pixels (a
// failed read or write of its file): then nothing is written and the save reports failure.
TEST_F(SaveImageTest, AnImageWhoseStoreLostPixelsIsNotSaved) {
  bool lost = false;
  display().use_disk_video_store(std::make_unique<LosingStore>(&lost));
  VideoModeEntry m;
  m.width = 96, m.height = 40, m.colors = 256, m.driver = DISK_VIDEO_DRIVER;
  ASSERT_TRUE(display().set_mode(m));
  draw_noise(5, 3);
  FileName name = name_of("stored");
  // The same store saves properly while the flag is false, so the failure further down comes from
  // the flag alone.
  EXPECT_EQ(save_current_image(name), 0);
  EXPECT_TRUE(holds_image("stored.gif"));
  lost = true;
  name = name_of("lost");
  EXPECT_EQ(save_current_image(name), -1);
  EXPECT_FALSE(file_exists("lost.gif"));
  ASSERT_FALSE(test::messages.empty());
  EXPECT_NE(test::messages.back().text.find("disk-video file failed"), std::string::npos);
  // Takes the store out of the display while `lost`, which it points to, still exists; then the
  // ordinary screen of the fixture is set up again.
  display().use_disk_video_store(nullptr);
  use_screen(96, 40, 256);
}

}  // namespace
}  // namespace kal
