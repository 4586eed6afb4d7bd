/*
 * Wraps the ScopedDevice in a proxy device that forwards almost every call but hands out a fixed
 * number of true run() answers, calls a test script on each, can report the window inactive a set
 * number of times, and turns sleeps into clock advances. The constructor starts a fresh sound
 * recording and Init, opens the session log with fixed stamps, builds the proxy, lets the scripted
 * clock drive the engine timer, then publishes all of it into the global block. The destructor
 * frees resources before the sound layer and the proxy, and ScopedDevice's destructor later
 * restores the saved globals.
 */
#include "GameLoopHarness.h"

#include "FileTestUtils.h"

#include "platform/sound/fsound.h"
#include "platform/sound/fsound_recording.h"

#include <functional>
#include <string_view>

namespace {

// A relative path: `media` is the first member, so its constructor has already moved the working
// directory into the temporary media copy before log.open runs.
const char* const kLogFile = "Session.log";

}  // namespace

// The engine's device with a window that is always active and a frame
// budget; everything else is the wrapped device's. Its sleep is the clock's,
// so nothing in the harness waits.
class GameLoopHarness::Device : public irr::IrrlichtDevice {
public:
    // Takes its own reference to the wrapped device, released by the destructor, so the device
    // stays alive for as long as the proxy does.
    Device(irr::IrrlichtDevice* device, GameClock& clock) : device(device), clock(clock) { device->grab(); }
    ~Device() override { device->drop(); }

    bool run() override {
        // Once the allowance is used up, the wrapped device's run is not called at all.
        if (allowed <= 0 || !device->run()) {
            return false;
        }
        --allowed;
        // The script gets the frame count before the increment: after allowFrames(2), the two true
        // runs call script(0) and script(1), the third run returns false, and frames ends at 2.
        if (script) {
            script(frames);
        }
        ++frames;
        return true;
    }
    void yield() override { device->yield(); }
    // Advances the scripted clock instead of waiting; the bool argument is ignored.
    void sleep(irr::u32 timeMs, bool) override { clock.sleep(timeMs); }
    irr::video::IVideoDriver* getVideoDriver() override { return device->getVideoDriver(); }
    irr::io::IFileSystem* getFileSystem() override { return device->getFileSystem(); }
    irr::gui::IGUIEnvironment* getGUIEnvironment() override { return device->getGUIEnvironment(); }
    irr::scene::ISceneManager* getSceneManager() override { return device->getSceneManager(); }
    irr::gui::ICursorControl* getCursorControl() override { return device->getCursorControl(); }
    irr::ILogger* getLogger() override { return device->getLogger(); }
    irr::video::IVideoModeList* getVideoModeList() override { return device->getVideoModeList(); }
    irr::IOSOperator* getOSOperator() override { return device->getOSOperator(); }
    irr::ITimer* getTimer() override { return device->getTimer(); }
    irr::IRandomizer* getRandomizer() const override { return device->getRandomizer(); }
    void setRandomizer(irr::IRandomizer* r) override { device->setRandomizer(r); }
    irr::IRandomizer* createDefaultRandomizer() const override { return device->createDefaultRandomizer(); }
    void setWindowCaption(const wchar_t* text) override { device->setWindowCaption(text); }
    bool isWindowActive() const override {
        // With deactivateWindow(2), the next two checks answer false and every later check answers
        // true.
        if (inactiveChecks > 0) {
            --inactiveChecks;
            return false;
        }
        return true;
    }
    bool isWindowFocused() const override { return true; }
    bool isWindowMinimized() const override { return false; }
    bool isFullscreen() const override { return device->isFullscreen(); }
    irr::video::ECOLOR_FORMAT getColorFormat() const override { return device->getColorFormat(); }
    void closeDevice() override { device->closeDevice(); }
    const irr::c8* getVersion() const override { return device->getVersion(); }
    void setEventReceiver(irr::IEventReceiver* receiver) override { device->setEventReceiver(receiver); }
    irr::IEventReceiver* getEventReceiver() override { return device->getEventReceiver(); }
    bool postEventFromUser(const irr::SEvent& event) override { return device->postEventFromUser(event); }
    void setInputReceivingSceneManager(irr::scene::ISceneManager* manager) override {
        device->setInputReceivingSceneManager(manager);
    }
    void setResizable(bool resize) override { device->setResizable(resize); }
    void minimizeWindow() override { device->minimizeWindow(); }
    void maximizeWindow() override { device->maximizeWindow(); }
    void restoreWindow() override { device->restoreWindow(); }
    bool activateJoysticks(irr::core::array<irr::SJoystickInfo>& info) override {
        return device->activateJoysticks(info);
    }
    bool setGammaRamp(irr::f32 red, irr::f32 green, irr::f32 blue, irr::f32 brightness,
                      irr::f32 contrast) override {
        return device->setGammaRamp(red, green, blue, brightness, contrast);
    }
    bool getGammaRamp(irr::f32& red, irr::f32& green, irr::f32& blue, irr::f32& brightness,
                      irr::f32& contrast) override {
        return device->getGammaRamp(red, green, blue, brightness, contrast);
    }
    void clearSystemMessages() override { device->clearSystemMessages(); }
    irr::E_DEVICE_TYPE getType() const override { return device->getType(); }

    // Remaining true answers of run(); a zero or negative value makes run() false.
    int32_t allowed = 0;
    int32_t frames = 0;
    std::function<void(int32_t)> script;
    // Mutable because isWindowActive is const but has to count down.
    mutable int32_t inactiveChecks = 0;

private:
    irr::IrrlichtDevice* device;
    GameClock& clock;
};

GameLoopHarness::GameLoopHarness(irr::video::E_DRIVER_TYPE driver, irr::IEventReceiver* receiver,
                                 uint32_t start)
    : inner(driver, receiver), scripted(start) {
    // The recording is reset before Init, so Init is always its first entry.
    fsound::resetRecording();
    FSOUND_Init(44100, 32, 0);
    log.setClock(clienttest::fixedClock);
    log.open(kLogFile);
    if (inner.get() != nullptr) {
        proxy = new Device(inner.get(), scripted);
        // Only done with a device, since the engine timer belongs to it.
        scripted.drive(inner.get()->getTimer());
    }
    publish();
}

GameLoopHarness::~GameLoopHarness() {
    // The handler's destructor removes the driver's textures: before the
    // device goes.
    resources.reset();
    FSOUND_Close();
    // Dropping the proxy releases its reference to the wrapped device; the ScopedDevice member
    // still holds one until its own destructor runs.
    if (proxy != nullptr) {
        proxy->drop();
    }
    log.close();
}

irr::IrrlichtDevice* GameLoopHarness::device() const {
    return proxy;
}

void GameLoopHarness::publish() {
    inner.publish();
    if (proxy != nullptr) {
        // Overwrites the wrapped device that inner.publish set, so game code always goes through
        // the proxy.
        globals.device = proxy;
    }
    globals.clock = &scripted;
    globals.log = &log;
    // Null until loadResources has run.
    globals.resources = resources.get();
}

void GameLoopHarness::allowFrames(int32_t frames) {
    // Without a device there is no proxy, and this setter and the three below do nothing.
    if (proxy != nullptr) {
        proxy->allowed = frames;
    }
}

int32_t GameLoopHarness::framesRun() const {
    return proxy != nullptr ? proxy->frames : 0;
}

void GameLoopHarness::onFrame(std::function<void(int32_t frame)> script) {
    if (proxy != nullptr) {
        proxy->script = std::move(script);
    }
}

void GameLoopHarness::deactivateWindow(int32_t checks) {
    if (proxy != nullptr) {
        proxy->inactiveChecks = checks;
    }
}

bool GameLoopHarness::loadResources() {
    resources = std::make_unique<ResourceHandler>();
    // Published before loadAll, so the handler is in the global block even if loadAll throws.
    globals.resources = resources.get();
    return resources->loadAll();
}

std::vector<std::string> GameLoopHarness::soundCalls() const {
    std::vector<std::string> lines;
    for (const fsound::RecordedCall& call : fsound::recording()) {
        lines.push_back(fsound::describe(call));
    }
    return lines;
}

int32_t GameLoopHarness::soundCallOf(const std::string& path) {
    // Hashes the file's bytes the way the recording hashes memory loads, then takes the first
    // memory load whose size and hash both match; the result is an index into recording().
    const std::string bytes = testsupport::readFile(path);
    const size_t hash = std::hash<std::string_view>{}(bytes);
    const std::vector<fsound::RecordedCall>& calls = fsound::recording();
    for (size_t i = 0; i < calls.size(); ++i) {
        if ((calls[i].mode & FSOUND_LOADMEMORY) != 0 && calls[i].dataSize == bytes.size() &&
            calls[i].dataHash == hash) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

std::string GameLoopHarness::logText() const {
    return testsupport::readFile(kLogFile);
}
