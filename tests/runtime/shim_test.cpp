#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>

#include "runtime/kst_capi.h"
#include "runtime/runtime_library_finder.h"
#include "runtime/shim_state.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using KST::RuntimeShim::IsRuntimeLibraryLoaded;

const std::string kStandInDir = CT_TEST_STANDIN_DIR;
const std::string kFixtureDir = CT_TEST_FIXTURE_DIR;

// Each helper makes its own call, so ErrorText and ErrorCode see the same record only if no shim
// call happens between them.
std::string ErrorText() {
    kstErrorInfo info{};
    kst_GetLastErrorInfo(&info);
    return info.errorString;
}

kstResult ErrorCode() {
    kstErrorInfo info{};
    kst_GetLastErrorInfo(&info);
    return info.result;
}

// True while a runtime library file is mapped into this process.
bool IsMapped(const std::string& path) {
    // RTLD_NOLOAD never loads anything; it returns a handle only for an object already in the
    // process and raises its reference count, which the dlclose undoes so probing leaves the count
    // as it was.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

class Shim : public ::testing::Test {
  protected:
    void SetUp() override {
        // Unset here so the shell's settings cannot steer the search; with neither variable set,
        // the shim falls back to the build tree.
        unsetenv("LD_LIBRARY_PATH");
        unsetenv("LIBKST_DLL_DIR");
    }
    void TearDown() override {
        // Unloads whatever a test left loaded, so the next test starts with nothing mapped.
        kst_Shutdown();
        unsetenv("LIBKST_DLL_DIR");
    }
    const std::string& TempDir() const { return tempDir_.Path(); }
    // Only the flags and the requested minor version are set; every other field stays zero.
    static kstInitParams Params(uint32_t flags, uint32_t minor) {
        kstInitParams p{};
        p.flags = flags;
        p.requestedMinorVersion = minor;
        return p;
    }

    KST::testing::TempFolder tempDir_{"ct_shim"};
};

// Runs in a fresh copy of the program, so nothing has been initialised yet.
TEST(ShimFresh, BeforeAnyInitializeTheErrorIsNeverCalled) {
    // The threadsafe style re-runs the test binary for the child, so the child starts with no shim
    // state even after other tests in this process have initialised. The outcome comes back as
    // exit code 0 or 1, because expectations failing in the child would not reach the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool ok = ErrorCode() == kstError_NotInitialized && ErrorText() == "kst_Initialize never called";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Shim, NoLibraryAnywhereFailsToLoad) {
    // The temp folder is empty, so the developer folder offers no library at all.
    setenv("LIBKST_DLL_DIR", TempDir().c_str(), 1);
    const kstResult r = kst_Initialize(nullptr);
    // Either code is accepted, but the text must be the same for both.
    EXPECT_TRUE(r == kstError_LibLoad || r == kstError_LibPath) << r;
    EXPECT_EQ(ErrorCode(), r);
    EXPECT_EQ(ErrorText(), "Unable to load LibKSTRT DLL");
    EXPECT_FALSE(IsRuntimeLibraryLoaded());
    // Time queries answer 0.0 while no library is loaded.
    EXPECT_EQ(kst_GetTimeInSeconds(), 0.0);
}

TEST_F(Shim, AFileThatIsNotALibraryFailsToLoad) {
    // The file has the expected library name but text contents, so the search finds a path and
    // only the load step fails, giving LibLoad.
    const std::string bogus = TempDir() + "/LibKSTRT64_1.so";
    FILE* f = std::fopen(bogus.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not an ELF file", f);
    std::fclose(f);
    setenv("LIBKST_DLL_DIR", TempDir().c_str(), 1);
    EXPECT_EQ(kst_Initialize(nullptr), kstError_LibLoad);
    EXPECT_EQ(ErrorText(), "Unable to load LibKSTRT DLL");
}

TEST_F(Shim, AMissingEntryPointIsNamedAndTheLibraryUnloaded) {
    const std::string dir = kFixtureDir + "/missing_entry";
    setenv("LIBKST_DLL_DIR", dir.c_str(), 1);
    // The fixture lacks kst_GetDevicePoses. The error text must name that symbol, and the library
    // that was opened must be closed again so it is no longer mapped.
    EXPECT_EQ(kst_Initialize(nullptr), kstError_LibSymbols);
    EXPECT_EQ(ErrorCode(), kstError_LibSymbols);
    EXPECT_EQ(ErrorText(), "Unable to locate LibKSTRT symbol: kst_GetDevicePoses");
    EXPECT_FALSE(IsRuntimeLibraryLoaded());
    EXPECT_FALSE(IsMapped(dir + "/LibKSTRT64_1.so"));
}

TEST_F(Shim, DllDirWithAndWithoutTrailingSlashFindTheSameFile) {
    std::string found[2];
    // Both spellings must normalise to exactly one trailing slash, so the found path never
    // contains a double slash.
    const std::string forms[2] = {kStandInDir, kStandInDir + "/"};
    for (int i = 0; i < 2; ++i) {
        setenv("LIBKST_DLL_DIR", forms[i].c_str(), 1);
        EXPECT_EQ(KST::RuntimeShim::DeveloperDirectory(), kStandInDir + "/");
        int32_t result = 0;
        // The caller owns the returned handle and closes it with dlclose; result receives the
        // kstResult code.
        void* handle = KST::RuntimeShim::FindRuntimeLibrary(1, &found[i], &result);
        ASSERT_NE(handle, nullptr) << forms[i];
        EXPECT_EQ(result, kstSuccess);
        dlclose(handle);
    }
    EXPECT_EQ(found[0], kStandInDir + "/LibKSTRT64_1.so");
    EXPECT_EQ(found[1], found[0]);
}

TEST_F(Shim, BuildTreeIsSearchedWhenNoDirectoryIsGiven) {
    // This test program runs from inside the build tree it was built in.
    EXPECT_EQ(KST::RuntimeShim::DeveloperDirectory(), kStandInDir + "/");
    // LIBKST_DLL_DIR was unset in SetUp, so this load can only go through the build-tree
    // directory.
    ASSERT_EQ(kst_Initialize(nullptr), kstSuccess) << ErrorText();
    EXPECT_TRUE(IsMapped(kStandInDir + "/LibKSTRT64_1.so"));
}

TEST_F(Shim, SystemSearchPathIsTheFallback) {
    setenv("LIBKST_DLL_DIR", TempDir().c_str(), 1);  // an empty developer folder
    setenv("LD_LIBRARY_PATH", ("/nonexistent::" + kStandInDir).c_str(), 1);
    std::string path;
    int32_t result = 0;
    void* handle = KST::RuntimeShim::FindRuntimeLibrary(1, &path, &result);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(path, kStandInDir + "/LibKSTRT64_1.so");
    dlclose(handle);
}

// A library that stays mapped after an earlier load through the same
// descriptor number must not be taken for the file just opened.
TEST_F(Shim, LoadsTheOpenedFileEvenWhenAnotherStaysMappedUnderTheSameName) {
    // A private copy, so that pinning it does not touch the fixtures other tests load.
    const std::string pinnedCopy = TempDir() + "/pinned.so";
    fs::copy_file(kFixtureDir + "/refusing/LibKSTRT64_1.so", pinnedCopy);
    const int fd = open(pinnedCopy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Loading through /proc/self/fd/N registers the object under that path name. RTLD_NODELETE
    // keeps it mapped even after dlclose, so the name stays taken.
    void* pinned = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE(pinned, nullptr);
    // Closing frees the number N; open returns the lowest free descriptor, and the probe confirms
    // that this is N again.
    close(fd);
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(probe, fd) << "the next file opened must reuse the descriptor number";
    close(probe);

    setenv("LIBKST_DLL_DIR", kStandInDir.c_str(), 1);
    std::string path;
    int32_t result = 0;
    void* handle = KST::RuntimeShim::FindRuntimeLibrary(1, &path, &result);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle, pinned);
    EXPECT_NE(dlsym(handle, "kst_Initialize"), dlsym(pinned, "kst_Initialize"));
    dlclose(handle);
}

TEST_F(Shim, FlagsAndMinorVersionReachTheRuntimeAdjusted) {
    struct Case {
        bool nullParams;
        uint32_t flags, minor;
        uint32_t wantFlags, wantMinor;
    };
    // Traced from the rows: flags 0x10 and 0x14 both arrive as 0x03000014, so 0x03000004 is set on
    // top, while 0xff000004 arrives as 0x03000004, so the caller's high byte is replaced. A minor
    // of 0, or null params, arrives as 37, while 20 and 17 pass through.
    const Case cases[] = {
        {false, 0x10, 0, 0x03000014, 37},
        {true, 0, 0, 0x03000004, 37},
        {false, 0x14, 20, 0x03000014, 20},
        {false, 0xff000004, 17, 0x03000004, 17},
    };
    setenv("LIBKST_DLL_DIR", kStandInDir.c_str(), 1);
    for (const Case& c : cases) {
        const kstInitParams p = Params(c.flags, c.minor);
        ASSERT_EQ(kst_Initialize(c.nullParams ? nullptr : &p), kstSuccess) << ErrorText();
        // NOLOAD finds the copy the shim loaded. The dlclose below drops this extra reference
        // before kst_Shutdown, so shutdown can unmap the file.
        void* handle = dlopen((kStandInDir + "/LibKSTRT64_1.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto received = reinterpret_cast<void (*)(kstInitParams*)>(dlsym(handle, "ctsim_GetReceivedInitParams"));
        auto reported = reinterpret_cast<kstBool (*)(int32_t*)>(dlsym(handle, "ctsim_GetReportedClientInfo"));
        ASSERT_TRUE(received && reported);
        kstInitParams seen{};
        received(&seen);
        EXPECT_EQ(seen.flags, c.wantFlags) << std::hex << c.flags;
        EXPECT_EQ(seen.requestedMinorVersion, c.wantMinor) << std::hex << c.flags;
        int32_t info[6] = {};
        EXPECT_TRUE(reported(info));
        // All six values must match in every case, whatever flags or minor version were passed in.
        const int32_t wantInfo[6] = {191225835, 1, 1, 37, 0, 0};
        EXPECT_EQ(std::memcmp(info, wantInfo, sizeof info), 0);
        dlclose(handle);
        // Shutting down each round makes the next kst_Initialize load the library afresh and pass
        // on its adjusted params again.
        kst_Shutdown();
        EXPECT_FALSE(IsRuntimeLibraryLoaded());
    }
}

TEST_F(Shim, TooOldMinorVersionIsRefusedBeforeAnyFileIsOpened) {
    // A private copy of the stand-in, in a folder watched for file opens.
    const std::string copy = TempDir() + "/LibKSTRT64_1.so";
    fs::copy_file(kStandInDir + "/LibKSTRT64_1.so", copy);
    setenv("LIBKST_DLL_DIR", TempDir().c_str(), 1);
    // Any open of a file inside the temp folder, including the copied library, queues an IN_OPEN
    // event on this nonblocking watch.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, TempDir().c_str(), IN_OPEN), 0);
    // True only if an event was queued since the last read; with none queued, the nonblocking read
    // returns -1. Each call drains up to one buffer of events.
    auto opens = [&] {
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(watch, buffer, sizeof buffer);
        return n > 0;
    };

    // Captured first so the refusal can be shown to leave the last error unchanged byte for byte.
    kstErrorInfo before{};
    kst_GetLastErrorInfo(&before);
    // Minor 16 is refused while 17 below is accepted. Because no open is seen, the refusal must
    // come before the search touches any file.
    const kstInitParams tooOld = Params(kstInit_RequestVersion, 16);
    EXPECT_EQ(kst_Initialize(&tooOld), kstError_LibVersion);
    EXPECT_FALSE(opens());
    EXPECT_FALSE(IsRuntimeLibraryLoaded());
    kstErrorInfo after{};
    kst_GetLastErrorInfo(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the refusal must leave the last error alone";

    // The same watch does see the open of an accepted initialisation.
    const kstInitParams current = Params(kstInit_RequestVersion, 17);
    EXPECT_EQ(kst_Initialize(&current), kstSuccess) << ErrorText();
    EXPECT_TRUE(opens());
    close(watch);
}

TEST_F(Shim, ARefusedInitializeCopiesTheRuntimeErrorAndUnloads) {
    const std::string dir = kFixtureDir + "/refusing";
    setenv("LIBKST_DLL_DIR", dir.c_str(), 1);
    // The refusing fixture loads and resolves, but its kst_Initialize fails. The shim must pass on
    // the runtime's own code and text, and unload the library.
    EXPECT_EQ(kst_Initialize(nullptr), kstError_ServiceError);
    EXPECT_FALSE(IsRuntimeLibraryLoaded());
    EXPECT_FALSE(IsMapped(dir + "/LibKSTRT64_1.so"));
    EXPECT_EQ(ErrorCode(), kstError_ServiceError);
    EXPECT_EQ(ErrorText(), "Simulated runtime refused to start: service unavailable");
}

TEST_F(Shim, ShutdownUnloadsAndASecondInitializeReusesTheLibrary) {
    setenv("LIBKST_DLL_DIR", kStandInDir.c_str(), 1);
    ASSERT_EQ(kst_Initialize(nullptr), kstSuccess) << ErrorText();
    // A second kst_Initialize while loaded also succeeds, yet one kst_Shutdown still unmaps the
    // file, so repeated initialisation needs no matching shutdowns.
    ASSERT_EQ(kst_Initialize(nullptr), kstSuccess) << ErrorText();
    EXPECT_GT(kst_GetTimeInSeconds(), 0.0);
    kst_Shutdown();
    EXPECT_FALSE(IsRuntimeLibraryLoaded());
    EXPECT_FALSE(IsMapped(kStandInDir + "/LibKSTRT64_1.so"));
    EXPECT_EQ(kst_GetTimeInSeconds(), 0.0);
}

TEST_F(Shim, ExternalCameraCallsWithMissingPointersAreRefusedByTheShim) {
    setenv("LIBKST_DLL_DIR", kStandInDir.c_str(), 1);
    ASSERT_EQ(kst_Initialize(nullptr), kstSuccess) << ErrorText();
    kstSession session = nullptr;
    ASSERT_EQ(kst_Create(&session, nullptr), kstSuccess);
    kstExternalCamera cameras[2];
    uint32_t count = 2;
    kstCameraIntrinsics intrinsics{};
    EXPECT_EQ(kst_GetExternalCameras(session, nullptr, &count), kstError_InvalidParameter);
    EXPECT_EQ(kst_GetExternalCameras(session, cameras, nullptr), kstError_InvalidParameter);
    EXPECT_EQ(kst_SetExternalCameraProperties(session, nullptr, &intrinsics, nullptr), kstError_InvalidParameter);
    EXPECT_EQ(kst_SetExternalCameraProperties(session, "cam", nullptr, nullptr), kstError_InvalidParameter);
    EXPECT_EQ(kst_SetExternalCameraProperties(session, "cam", &intrinsics, nullptr), kstSuccess);
    kst_Destroy(session);
}

// The answer a forwarder gives while no library is loaded, by its kind in the
// entry list.
enum class Answer { RESULT, ZERO, NONE, OWN };

// Compares every byte, padding included, against zeros, so a value counts as zero only if all of
// it was cleared.
template <typename T>
bool IsAllZero(const T& value) {
    unsigned char zero[sizeof(T)] = {};
    return std::memcmp(&value, zero, sizeof(T)) == 0;
}

// Every argument is value-initialised, so pointers are null and numbers zero, and a forwarder with
// nothing loaded must answer without touching them. For OWN no call is made; those forwarders are
// checked by hand in the test below.
template <Answer kind, typename R, typename... A>
void ExpectNotLoadedAnswer(const char* name, R (*fn)(A...)) {
    if constexpr (kind == Answer::NONE) {
        fn(A{}...);  // must simply return
    } else if constexpr (kind == Answer::RESULT) {
        EXPECT_EQ(fn(A{}...), kstError_NotInitialized) << name;
    } else if constexpr (kind == Answer::ZERO) {
        const R value = fn(A{}...);
        EXPECT_TRUE(IsAllZero(value)) << name;
    }
}

TEST_F(Shim, EveryForwarderAnswersNotInitializedWhileNothingIsLoaded) {
    ASSERT_FALSE(IsRuntimeLibraryLoaded());
// KST_ENTRY_POINTS invokes the macro once per entry with its answer kind, return type, name,
// parameter list and argument list. Only the kind and name are used, turning each entry into one
// typed ExpectNotLoadedAnswer call.
#define CT_CHECK_ENTRY(answer, ret, name, params, args) ExpectNotLoadedAnswer<Answer::answer>(#name, &name);
    KST_ENTRY_POINTS(CT_CHECK_ENTRY)
#undef CT_CHECK_ENTRY

    // The forwarders the shim writes by hand.
    kstSessionStatus status;
    // Filling the struct with 0xab first lets IsAllZero show that the forwarder cleared its output
    // rather than leaving it untouched.
    std::memset(&status, 0xab, sizeof status);
    EXPECT_EQ(kst_GetSessionStatus(nullptr, &status), kstError_NotInitialized);
    EXPECT_TRUE(IsAllZero(status));
    kstInputState input;
    std::memset(&input, 0xab, sizeof input);
    EXPECT_EQ(kst_GetInputState(nullptr, kstControllerType_Touch, &input), kstError_NotInitialized);
    EXPECT_TRUE(IsAllZero(input));
    kstExternalCamera cameras[22];
    uint32_t count = 22;
    kstCameraIntrinsics intrinsics{};
    EXPECT_EQ(kst_GetExternalCameras(nullptr, cameras, &count), kstError_NotInitialized);
    EXPECT_EQ(kst_GetExternalCameras(nullptr, nullptr, nullptr), kstError_NotInitialized);
    EXPECT_EQ(kst_SetExternalCameraProperties(nullptr, "cam", &intrinsics, nullptr), kstError_NotInitialized);
    // kst_TraceMessage answers -1 rather than a result code.
    EXPECT_EQ(kst_TraceMessage(1, "hello"), -1);
    kst_Shutdown();  // nothing loaded: nothing happens
    EXPECT_FALSE(IsRuntimeLibraryLoaded());
}

extern "C" size_t CtCLayoutOfExternalCamera(size_t* out_intrinsicsOffset, size_t* out_extrinsicsOffset,
                                            size_t* out_additionalLatencyOffset);

TEST(RuntimeInterface, CHeaderHasTheSameCameraLayout) {
    size_t intrinsics = 0, extrinsics = 0, latency = 0;
    // The function is compiled as C in c_header_check.c. Its numbers must match the C++ layout: a
    // 224-byte struct with intrinsics at 32, extrinsics at 152, and the latency field 64 bytes
    // into the extrinsics struct.
    EXPECT_EQ(CtCLayoutOfExternalCamera(&intrinsics, &extrinsics, &latency), 224u);
    EXPECT_EQ(intrinsics, 32u);
    EXPECT_EQ(extrinsics, 152u);
    EXPECT_EQ(latency, 64u);
}

}  // namespace
