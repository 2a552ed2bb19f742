/*
 * Drives the SDL platform layer by handing hand-built SDL events to SdlPlatformCore and recording,
 * in a RecordingApp, which Application callbacks they reach and with what values. It also checks
 * several standalone helpers: key and modifier mapping, message-dialog sizing and the default
 * ".xml" extension. The desktop file chooser is exercised through a shell script named zenity,
 * placed first on PATH, that logs each argument it gets and prints or exits as each test scripts
 * it. The built-in FileBrowser is checked against real files in a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/builtin_file_chooser.h"
#include "platform/file_dialog.h"
#include "platform/key_mapping.h"
#include "platform/message_dialog.h"
#include "platform/sdl_platform.h"
#include "temp_folder.h"

namespace KST::KstPlatform {
namespace {

// One OnKey call as the app saw it; equality over all three fields lets whole vectors of events be
// compared with EXPECT_EQ.
struct KeyEvent {
    int32_t key;
    bool down;
    int32_t modifiers;
    bool operator==(const KeyEvent& o) const { return key == o.key && down == o.down && modifiers == o.modifiers; }
};

// Records every callback it receives; OnWindowMessage only counts and returns false, and OnIdle
// quits once the idle count reaches quitAfterIdles, which at its default of -1 is never reached
// from 0.
class RecordingApp : public Application {
  public:
    int32_t OnStartup(int, const char**) override { return 0; }
    void OnKey(int32_t key, int32_t, bool down, int32_t modifiers) override { keys.push_back({key, down, modifiers}); }
    void OnMouseMove(int32_t x, int32_t y, int32_t) override { mouse.emplace_back(x, y); }
    bool OnWindowMessage(const void*) override {
        ++messages;
        return false;
    }
    void OnResize(int32_t width, int32_t height) override { sizes.emplace_back(width, height); }
    void OnIdle() override {
        if (++idles == quitAfterIdles) {
            // The 7 is the exit code that RunsIdleUntilQuitAndTraces expects Run to return.
            platform->Quit(7);
        }
    }

    std::vector<KeyEvent> keys;
    std::vector<std::pair<int32_t, int32_t>> mouse;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int messages = 0;
    int idles = 0;
    int quitAfterIdles = -1;
};

// The event is zero-initialised and only type and keysym.sym are set, so keysym.mod is 0; any
// modifier bits the app sees must come from the platform tracking earlier modifier key events
// itself.
SDL_Event Key(uint32_t type, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    return e;
}

// Keys with no mapping (F5) and modifier keys themselves (left Shift) yield key code 0, and
// ModifierBitFromSdl yields 0 for a key that is not a modifier.
TEST(KeyMapping, LettersDigitsEscapeAndF1) {
    EXPECT_EQ(KeyCodeFromSdl(SDLK_a), 'A');
    EXPECT_EQ(KeyCodeFromSdl(SDLK_z), 'Z');
    EXPECT_EQ(KeyCodeFromSdl(SDLK_7), '7');
    EXPECT_EQ(KeyCodeFromSdl(SDLK_ESCAPE), 27);
    EXPECT_EQ(KeyCodeFromSdl(SDLK_F1), kKeyF1);
    EXPECT_EQ(KeyCodeFromSdl(SDLK_F5), 0);
    EXPECT_EQ(KeyCodeFromSdl(SDLK_LSHIFT), 0);
    EXPECT_EQ(ModifierBitFromSdl(SDLK_RCTRL), kModifierControl);
    EXPECT_EQ(ModifierBitFromSdl(SDLK_LALT), kModifierAlt);
    EXPECT_EQ(ModifierBitFromSdl(SDLK_RGUI), kModifierSuper);
    EXPECT_EQ(ModifierBitFromSdl(SDLK_a), 0);
}

TEST(SdlPlatformEvents, KeysCarryTheModifierBits) {
    RecordingApp app;
    SdlPlatformCore platform(&app);
    platform.DispatchEvent(Key(SDL_KEYDOWN, SDLK_LCTRL));
    platform.DispatchEvent(Key(SDL_KEYDOWN, SDLK_RSHIFT));
    platform.DispatchEvent(Key(SDL_KEYDOWN, SDLK_ESCAPE));
    platform.DispatchEvent(Key(SDL_KEYUP, SDLK_ESCAPE));
    platform.DispatchEvent(Key(SDL_KEYUP, SDLK_LCTRL));
    platform.DispatchEvent(Key(SDL_KEYDOWN, SDLK_b));
    platform.DispatchEvent(Key(SDL_KEYDOWN, SDLK_F1));
    // Trace: the Ctrl and Shift presses produce no OnKey of their own; Escape down and up both
    // carry 3 while both are held; after Ctrl is released only Shift's bit 1 remains for B and F1.
    const std::vector<KeyEvent> expected = {{27, true, 3}, {27, false, 3}, {'B', true, 1}, {kKeyF1, true, 1}};
    EXPECT_EQ(app.keys, expected);
    // Seven events were dispatched, modifier presses included, and each one counts as one raw
    // message.
    EXPECT_EQ(app.messages, 7) << "every event reaches the panel library first";
}

TEST(SdlPlatformEvents, WheelKeysAreReleasedAfterTheirTimer) {
    RecordingApp app;
    SdlPlatformCore platform(&app);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    platform.DispatchEvent(wheel);
    // A downward wheel step with no modifiers reports key 203 as released and key 204 as pressed.
    const std::vector<KeyEvent> pressed = {{203, false, 0}, {204, true, 0}};
    EXPECT_EQ(app.keys, pressed);
    // ServiceWheelTimer takes a tick time; 50 ms after now is too early, so nothing is released
    // yet.
    platform.ServiceWheelTimer(SDL_GetTicks() + 50);
    EXPECT_EQ(app.keys.size(), 2u) << "not before 100 ms";
    platform.ServiceWheelTimer(SDL_GetTicks() + 150);
    // By 150 ms the held wheel key 204 is released, and the release of 203 is sent again.
    const std::vector<KeyEvent> released = {{203, false, 0}, {204, true, 0}, {203, false, 0}, {204, false, 0}};
    EXPECT_EQ(app.keys, released);
    platform.ServiceWheelTimer(SDL_GetTicks() + 300);
    // A later service call adds nothing, so the release is sent only once per wheel event.
    EXPECT_EQ(app.keys.size(), 4u) << "the timer fires once";
}

TEST(SdlPlatformEvents, CloseQuitsWithZeroAndResizeReachesTheApp) {
    RecordingApp app;
    SdlPlatformCore platform(&app);
    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resize.window.data1 = 800;
    resize.window.data2 = 450;
    // data1 and data2 of a size-change event reach OnResize as width and height.
    platform.DispatchEvent(resize);
    EXPECT_EQ(app.sizes, (std::vector<std::pair<int32_t, int32_t>>{{800, 450}}));
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 12;
    motion.motion.y = 34;
    platform.DispatchEvent(motion);
    EXPECT_EQ(app.mouse, (std::vector<std::pair<int32_t, int32_t>>{{12, 34}}));
    EXPECT_FALSE(platform.IsQuitting());
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // A window close request puts the platform in the quitting state with exit code 0, not the
    // app's code.
    platform.DispatchEvent(close);
    EXPECT_TRUE(platform.IsQuitting());
    EXPECT_EQ(platform.GetExitCode(), 0);
    const int before = app.messages;
    // Once quitting, events no longer reach OnWindowMessage.
    platform.DispatchEvent(motion);
    EXPECT_EQ(app.messages, before) << "no raw messages once quitting";
}

TEST(SdlPlatformLoop, RunsIdleUntilQuitAndTraces) {
    RecordingApp app;
    app.quitAfterIdles = 3;
    SdlPlatformCore platform(&app);
    std::vector<std::string> traces;
    platform.SetTraceFunction([&](const char* text) { traces.emplace_back(text); });
    // Run calls OnIdle until the app quits on the third pass, returns the code passed to Quit, and
    // sends exactly one trace line before and one after the loop.
    EXPECT_EQ(platform.Run(), 7);
    EXPECT_EQ(app.idles, 3);
    EXPECT_EQ(traces, (std::vector<std::string>{"PlatformCore::Run start", "PlatformCore::Run exit"}));
}

TEST(MessageDialog, SizeFollowsTheText) {
    struct Case {
        size_t length;
        int lines;
        int width;
        int height;
    };
    // Width follows the length (up to 400 gives 200, up to 1000 gives 300, beyond that 600) and
    // height follows the newline count (up to 10 gives 100, up to 25 gives 200, 26 gives 300, 101
    // gives 400).
    for (const Case& c : {Case{10, 0, 200, 100}, Case{400, 10, 200, 100}, Case{401, 11, 300, 200},
                          Case{1000, 25, 300, 200}, Case{1001, 26, 600, 300}, Case{5000, 101, 600, 400}}) {
        std::string text(c.length, 'x');
        // Newlines overwrite the first characters, so the text keeps its length while its line
        // count grows.
        for (int i = 0; i < c.lines; ++i) {
            text[static_cast<size_t>(i)] = '\n';
        }
        const MessageDialogSize size = MessageDialogSizeForText(text);
        EXPECT_EQ(size.width, c.width) << c.length;
        EXPECT_EQ(size.height, c.height) << c.lines;
    }
}

TEST(FileDialog, DefaultExtension) {
    // The extension is added only when the last path component has no dot; a dot in a folder name,
    // as in u.d, does not count.
    EXPECT_EQ(AddDefaultXmlExtension("/home/u/camera"), "/home/u/camera.xml");
    EXPECT_EQ(AddDefaultXmlExtension("/home/u/camera.yml"), "/home/u/camera.yml");
    EXPECT_EQ(AddDefaultXmlExtension("/home/u.d/camera"), "/home/u.d/camera.xml");
}

// The desktop chooser is a separate program given an argument vector: a
// scripted zenity on PATH records its arguments and answers.
class ScriptedZenity : public ::testing::Test {
  protected:
    void SetUp() override {
        oldPath = std::getenv("PATH");
        // Putting the temporary folder first on PATH makes the scripted zenity the one that is
        // found; TearDown puts the old PATH back.
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
    void Script(const std::string& body) {
        const std::string path = dir + "/zenity";
        // The script appends each argument as its own line to the args file and then runs the
        // body; the file keeps growing across calls until a test removes it.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << dir << "/args'; done\n" << body;
        // Without the execute bit the script would not be run from PATH.
        chmod(path.c_str(), 0755);
    }
    std::string Args() {
        std::ifstream in(dir + "/args");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // folder is declared before dir, so it is constructed first and dir can take its path.
    KST::testing::TempFolder folder{"ct_zenity"};
    const std::string dir = folder.Path();
    std::string oldPath;
};

TEST_F(ScriptedZenity, OpenAndSaveAndCancel) {
    Script("echo '/data/my camera.xml'\n");
    std::unique_ptr<FileChooser> chooser = CreateDesktopFileChooser();
    EXPECT_EQ(chooser->ChooseFileToOpen(), "/data/my camera.xml");
    // An open request passes the XML filter as a single argument.
    EXPECT_NE(Args().find("--file-filter=XML Files | *.xml"), std::string::npos);

    Script("echo '/data/new; rm -rf x'\n");
    // The answer comes back as it was printed, with ".xml" added and nothing in it treated as a
    // shell command.
    EXPECT_EQ(chooser->ChooseFileToSave(), "/data/new; rm -rf x.xml") << "the path is data, never a command";

    // An export starts from the suggested name and keeps the name as typed.
    std::remove((dir + "/args").c_str());
    Script("echo '/data/cam'\n");
    EXPECT_EQ(chooser->ChooseExportFile("camera.yaml"), "/data/cam");
    EXPECT_NE(Args().find("--filename=camera.yaml"), std::string::npos) << Args();
    EXPECT_NE(Args().find("--title=Export calibration"), std::string::npos) << Args();

    // Exit status 1 is a cancel: all three requests then return an empty string.
    Script("exit 1\n");
    EXPECT_EQ(chooser->ChooseFileToOpen(), "");
    EXPECT_EQ(chooser->ChooseFileToSave(), "");
    EXPECT_EQ(chooser->ChooseExportFile("camera.yaml"), "");
}

// A name typed without extension is saved with ".xml": the question about
// replacing a file must be about that file, and "no" goes back to the chooser.
TEST_F(ScriptedZenity, ReplaceQuestionIsAboutTheFileReallyWritten) {
    // The existing file's content is checked at the end, showing that no case wrote to it.
    std::ofstream(dir + "/foo.xml") << "good profile";
    struct Case {
        const char* typed;
        // The script exits with this value on a question, so 0 answers yes and 1 answers no.
        int answer;  // to the replace question: 0 yes, 1 no
        std::string chosen;
        bool asked;
    };
    const Case cases[] = {
        {"foo", 0, dir + "/foo.xml", true},
        {"foo", 1, "", true},  // "no", then the chooser is cancelled
        {"foo.xml", 1, "", true},
        {"bar", 1, dir + "/bar.xml", false},
    };
    for (const Case& c : cases) {
        std::remove((dir + "/args").c_str());
        std::remove((dir + "/cancel").c_str());
        // On a --question call the script leaves a cancel marker and exits with the case's answer;
        // on any other call it exits 1 if the marker exists, otherwise prints the typed path, so a
        // chooser reopened after "no" gets cancelled.
        Script(
            "case \"$1\" in\n"
            "  --question) touch '" +
            dir + "/cancel'; exit " + std::to_string(c.answer) +
            " ;;\n"
            "  *) [ -f '" +
            dir + "/cancel' ] && exit 1; echo '" + dir + "/" + c.typed +
            "' ;;\n"
            "esac\n");
        std::unique_ptr<FileChooser> chooser = CreateDesktopFileChooser();
        EXPECT_EQ(chooser->ChooseFileToSave(), c.chosen) << c.typed << " answered " << c.answer;
        const std::string args = Args();
        // --confirm-overwrite must never be passed, because the program's own check would be about
        // the name as typed rather than about the ".xml" file.
        EXPECT_EQ(args.find("--confirm-overwrite"), std::string::npos) << "the chooser would ask about " << c.typed;
        // Whether a question was asked is read from its text, which must name foo.xml even when
        // only "foo" was typed.
        const bool asked = args.find("--text=" + dir + "/foo.xml already exists.") != std::string::npos;
        EXPECT_EQ(asked, c.asked) << c.typed << ": " << args;
        if (c.answer == 1 && c.asked) {
            // After a "no", the chooser is opened again starting at the file that would have been
            // replaced.
            EXPECT_NE(args.find("--filename=" + dir + "/foo.xml"), std::string::npos) << "chosen again from the file";
        }
    }
    std::ifstream in(dir + "/foo.xml");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "good profile");
}

// A chooser that fails, rather than being cancelled, is reported (by the
// caller, on its own thread: the chooser may run on a worker).
TEST_F(ScriptedZenity, FailingChooserIsReported) {
    std::unique_ptr<FileChooser> chooser = CreateDesktopFileChooser();
    // The desktop chooser is a separate program, so the caller draws nothing.
    EXPECT_FALSE(chooser->DrawnByCaller());
    Script("exit 1\n");
    EXPECT_EQ(chooser->ChooseFileToOpen(), "");
    EXPECT_EQ(chooser->TakeFailure(), "") << "a cancel is no failure";
    Script("exit 5\n");
    EXPECT_EQ(chooser->ChooseFileToOpen(), "");
    // Any exit status other than 0 or 1 is kept as a failure message until TakeFailure takes it,
    // which clears it.
    EXPECT_EQ(chooser->TakeFailure(), "The file chooser (zenity) failed with exit status 5. No file was chosen.");
    EXPECT_EQ(chooser->TakeFailure(), "") << "taken once";
    // The shell kills itself with signal 9, which is reported as status 137, 128 plus the signal
    // number.
    Script("kill -9 $$\n");
    EXPECT_EQ(chooser->ChooseFileToSave(), "");
    EXPECT_EQ(chooser->TakeFailure(), "The file chooser (zenity) failed with exit status 137. No file was chosen.");
}

// The built-in chooser, used when the desktop has no chooser program.
TEST(BuiltinFileChooser, ListsEntersAndChooses) {
    const KST::testing::TempFolder folder("ct_browse");
    const std::string dir = folder.Path();
    mkdir((dir + "/sub").c_str(), 0700);
    std::ofstream(dir + "/b.xml") << "x";
    std::ofstream(dir + "/a.xml") << "x";
    std::ofstream(dir + "/notes.txt") << "x";

    FileBrowser save(FileBrowser::Purpose::kSave, dir);
    std::vector<std::string> names;
    for (const FileBrowser::Entry& e : save.Entries()) {
        names.push_back(e.name);
    }
    // For a save, the listing is "..", then folders, then ".xml" files sorted by name; notes.txt
    // is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"..", "sub", "a.xml", "b.xml"}));

    save.name = "new";
    // A name with no extension is resolved in the current folder and gets ".xml".
    EXPECT_EQ(save.Accept(), FileBrowser::Outcome::kChosen);
    EXPECT_EQ(save.Result(), dir + "/new.xml");
    save.name = "a";
    // Naming an existing file asks about replacing it, with Result already set to that file.
    EXPECT_EQ(save.Accept(), FileBrowser::Outcome::kAskReplace) << "asked about a.xml, the file written";
    EXPECT_EQ(save.Result(), dir + "/a.xml");
    // Declining the replace clears Result and returns to the chooser.
    EXPECT_EQ(save.ConfirmReplace(false), FileBrowser::Outcome::kNone);
    EXPECT_EQ(save.Result(), "");
    save.name = "/nowhere/x";
    // A name in a folder that does not exist is refused, and Message names that folder.
    EXPECT_EQ(save.Accept(), FileBrowser::Outcome::kRefused);
    EXPECT_EQ(save.Message(), "The folder /nowhere does not exist.");

    FileBrowser open(FileBrowser::Purpose::kOpen, dir);
    open.Enter("sub");
    EXPECT_EQ(open.Folder(), dir + "/sub");
    // ".." goes back up, so the missing name below is looked up in dir itself.
    open.Enter("..");
    open.name = "missing.xml";
    EXPECT_EQ(open.Accept(), FileBrowser::Outcome::kRefused);
    EXPECT_EQ(open.Message(), dir + "/missing.xml does not exist.");
    // A full path is taken as given, without joining it to the current folder.
    open.name = dir + "/b.xml";
    EXPECT_EQ(open.Accept(), FileBrowser::Outcome::kChosen);
    EXPECT_EQ(open.Result(), dir + "/b.xml");

    // An export lists every file and keeps the name as typed.
    FileBrowser exporting(FileBrowser::Purpose::kExport, dir);
    names.clear();
    for (const FileBrowser::Entry& e : exporting.Entries()) {
        names.push_back(e.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"..", "sub", "a.xml", "b.xml", "notes.txt"}));
    exporting.name = "externalcamera";
    // For an export no extension is added.
    EXPECT_EQ(exporting.Accept(), FileBrowser::Outcome::kChosen);
    EXPECT_EQ(exporting.Result(), dir + "/externalcamera");
    exporting.name = "notes.txt";
    EXPECT_EQ(exporting.Accept(), FileBrowser::Outcome::kAskReplace);
    // Deletes the folder together with everything the test created in it.
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace KST::KstPlatform
