/*
 * Turns engine events into state that the game polls once a frame. OnEvent dispatches by event
 * type. Key events update three flag arrays, mouse events set button flags and position, and each
 * joystick snapshot is translated into records that are applied one by one. Button clicks change
 * `globals` (game state, options window), and log texts go to the game log and standard output.
 * The key latch holds until the game calls endFrame after reading the keys.
 */
#include "client/eventreceiver.h"

#include "client/globals.h"
#include "client/log.h"
#include "platform/crashsignals.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

bool validKey(int32_t key) {
    // KEY_COUNT is 255, so codes 0 to 254 pass and 255 is refused.
    return key >= 0 && key < EventReceiver::KEY_COUNT;
}

bool validButton(int32_t button) {
    return button >= 0 && button < EventReceiver::JOYSTICK_BUTTONS;
}

// (raw - 32767) / 32768 with the difference in signed 32 bits and the
// division in double.
float axisValue(uint32_t raw) {
    // For example, raw 0 wraps to -32767 and gives about -0.99997, raw 32767 gives 0, and raw
    // 65535 gives 32768 / 32768 = 1.0.
    const int32_t centred = static_cast<int32_t>(raw - 32767u);
    return static_cast<float>(static_cast<double>(centred) / 32768.0);
}

}  // namespace

EventReceiver::EventReceiver()
    : keyDown{},
      keyDownBefore{},
      keyPressedSinceFrame{},
      leftMouseDown(false),
      middleMouseDown(false),
      rightMouseDown(false),
      mouseX(0),
      mouseY(0),
      joystickButtonDown{},
      joystickButtonDownBefore{},
      joystickAxes{},
      joystickSnapshots{} {}

EventReceiver::~EventReceiver() = default;

bool EventReceiver::OnEvent(const irr::SEvent& event) {
    switch (event.EventType) {
        case irr::EET_KEY_INPUT_EVENT:
            onKey(event.KeyInput);
            break;
        case irr::EET_MOUSE_INPUT_EVENT:
            onMouse(event.MouseInput);
            break;
        case irr::EET_JOYSTICK_INPUT_EVENT: {
            // translateJoystickSnapshot fills `records` from the event and the kept memory of
            // earlier snapshots in `joystickSnapshots`, and returns how many records it filled.
            JoystickEvent records[MAX_JOYSTICK_EVENTS_PER_SNAPSHOT];
            const int32_t count = translateJoystickSnapshot(joystickSnapshots, event.JoystickEvent, records);
            for (int32_t i = 0; i < count; ++i) {
                onJoystickEvent(records[i]);
            }
            break;
        }
        case irr::EET_GUI_EVENT:
            onGui(event.GUIEvent);
            break;
        case irr::EET_LOG_TEXT_EVENT:
            // Taken, so that the engine does not print it itself: its own
            // print waits for standard output.
            return onLogText(event.LogEvent);
        default:
            break;
    }
    // Returning false for input and GUI events leaves them to the GUI and the scene manager.
    return false;
}

void EventReceiver::onKey(const irr::SEvent::SKeyInput& input) {
    // The X11 device passes keys it has no code for up to 255.
    const int32_t key = static_cast<int32_t>(input.Key);
    if (!validKey(key)) {
        return;
    }
    // When onMenuTab acts, the key-down is spent and no flag changes. Tab's later key-up still
    // passes below.
    if (key == irr::KEY_TAB && input.PressedDown && onMenuTab()) {
        return;
    }
    // Only a key-down from the up state latches, so auto-repeat of a held key adds nothing.
    if (input.PressedDown && !keyDown[key]) {
        keyPressedSinceFrame[key] = true;
    }
    // `keyDownBefore` takes the state this event replaces, so wasKeyPressed stays true from a
    // press until that key's next event.
    keyDownBefore[key] = keyDown[key];
    keyDown[key] = input.PressedDown;
}

bool EventReceiver::onMenuTab() {
    irr::gui::IGUIEnvironment* gui = globals.gui;
    // Outside the menu, or before the login box exists, Tab falls through to ordinary key
    // handling.
    if (globals.gameState != GS_MENU || gui == nullptr || globals.loginNameBox == nullptr) {
        return false;
    }
    // The letters that follow reach the GUI as they come, each on its own:
    // a focus moved only in the next frame would leave them in the box Tab
    // leaves.
    if (gui->hasFocus(globals.loginNameBox)) {
        gui->setFocus(globals.passwordBox);
    } else {
        gui->setFocus(globals.loginNameBox);
    }
    return true;
}

void EventReceiver::onMouse(const irr::SEvent::SMouseInput& mouse) {
    switch (mouse.Event) {
        case irr::EMIE_LMOUSE_PRESSED_DOWN:
            leftMouseDown = true;
            break;
        case irr::EMIE_LMOUSE_LEFT_UP:
            leftMouseDown = false;
            break;
        case irr::EMIE_MMOUSE_PRESSED_DOWN:
            middleMouseDown = true;
            break;
        case irr::EMIE_MMOUSE_LEFT_UP:
            middleMouseDown = false;
            break;
        case irr::EMIE_RMOUSE_PRESSED_DOWN:
            rightMouseDown = true;
            break;
        case irr::EMIE_RMOUSE_LEFT_UP:
            rightMouseDown = false;
            break;
        case irr::EMIE_MOUSE_MOVED:
            // The position changes only with move events; clicks leave it as it was.
            mouseX = mouse.X;
            mouseY = mouse.Y;
            break;
        default:
            // The wheel and the engine's double and triple clicks change nothing.
            break;
    }
}

void EventReceiver::onJoystickEvent(const JoystickEvent& event) {
    const int32_t button = event.button;
    switch (event.kind) {
        case JoystickEvent::PRESSED:
        case JoystickEvent::RELEASED:
            if (!validButton(button)) {
                return;
            }
            // This uses the same before/now pair as keys, so a release reads as released until
            // that button's next event.
            joystickButtonDownBefore[button] = joystickButtonDown[button];
            joystickButtonDown[button] = event.kind == JoystickEvent::PRESSED;
            break;
        case JoystickEvent::MOVED:
            // The records' X, Y, R and Z fill axes 0 to 3 in that order, as the getters return
            // them.
            joystickAxes[0] = axisValue(event.X);
            joystickAxes[1] = axisValue(event.Y);
            joystickAxes[2] = axisValue(event.R);
            joystickAxes[3] = axisValue(event.Z);
            break;
        default:
            break;
    }
}

void EventReceiver::onGui(const irr::SEvent::SGUIEvent& gui) {
    // Only clicks count; the hover and leave events of the same buttons must
    // not act.
    if (gui.EventType != irr::gui::EGET_BUTTON_CLICKED || !gui.Caller) {
        return;
    }
    switch (gui.Caller->getID()) {
        case EXIT_BUTTON_ID:
            globals.gameState = GS_END;
            break;
        case OPTIONS_BUTTON_ID:
            if (globals.gui) {
                // The window is 400 x 400, centred on the screen. At 800 x 600, for example, the
                // centre (400, 300) gives the rectangle (200, 100, 600, 500). Each click adds
                // another modal window.
                const irr::s32 cx = globals.resolutionX / 2;
                const irr::s32 cy = globals.resolutionY / 2;
                globals.gui->addWindow(irr::core::rect<irr::s32>(cx - 200, cy - 200, cx + 200, cy + 200),
                                       true, L"Options", nullptr, -1);
            }
            break;
        case LOGIN_BUTTON_ID:
            globals.gameState = GS_GAME_RUN;
            break;
        default:
            break;
    }
}

bool EventReceiver::onLogText(const irr::SEvent::SLogEvent& text) {
    if (text.Text == nullptr) {
        return false;
    }
    if (globals.log != nullptr) {
        // Longer texts are cut to the buffer.
        char line[1024];
        // snprintf cuts a long text to the buffer and still ends it with a terminating zero.
        std::snprintf(line, sizeof(line), "->Irrlicht: %s", text.Text);
        globals.log->write(line);
    }
    // The line the engine would have printed.
    const std::string echo = std::string(text.Text) + "\n";
    // Standard output gets the bare text without the log's prefix. Returning true keeps the engine
    // from printing it a second time.
    writeLineNow(STDOUT_FILENO, echo.data(), echo.size());
    return true;
}

bool EventReceiver::isKeyDown(int32_t key) const {
    // The latch keeps a tap that came and went within one frame reading as down until endFrame.
    return validKey(key) && (keyDown[key] || keyPressedSinceFrame[key]);
}

bool EventReceiver::wasKeyPressed(int32_t key) const {
    // A press sets down = true with before = false, which reads as pressed. A repeated key-down
    // then sets before to true, which ends it.
    return validKey(key) && keyDown[key] && !keyDownBefore[key];
}

bool EventReceiver::wasKeyReleased(int32_t key) const {
    return validKey(key) && !keyDown[key] && keyDownBefore[key];
}

void EventReceiver::clearKey(int32_t key) {
    if (validKey(key)) {
        keyDown[key] = false;
        keyDownBefore[key] = false;
        // The latch is cleared too, so a cleared key does not read as down for the rest of the
        // frame.
        keyPressedSinceFrame[key] = false;
    }
}

void EventReceiver::resetAll() {
    for (int32_t key = 0; key < KEY_COUNT; ++key) {
        clearKey(key);
    }
}

void EventReceiver::endFrame() {
    // Only the latches are cleared; the down and before flags of keys held across frames stay.
    for (bool& pressed : keyPressedSinceFrame) {
        pressed = false;
    }
}

bool EventReceiver::isLeftMouseDown() const {
    return leftMouseDown;
}

bool EventReceiver::isMiddleMouseDown() const {
    return middleMouseDown;
}

bool EventReceiver::isRightMouseDown() const {
    return rightMouseDown;
}

int32_t EventReceiver::getMouseX() const {
    return mouseX;
}

int32_t EventReceiver::getMouseY() const {
    return mouseY;
}

bool EventReceiver::isJoystickButtonDown(int32_t button) const {
    return validButton(button) && joystickButtonDown[button];
}

bool EventReceiver::wasJoystickButtonReleased(int32_t button) const {
    // A release holds as released until that button's next event or clearJoystickButton.
    return validButton(button) && !joystickButtonDown[button] && joystickButtonDownBefore[button];
}

void EventReceiver::clearJoystickButton(int32_t button) {
    if (validButton(button)) {
        // This clears both flags, so the button reads as neither down nor released.
        joystickButtonDown[button] = false;
        joystickButtonDownBefore[button] = false;
    }
}

float EventReceiver::getJoystickAxis0() const {
    return joystickAxes[0];
}

float EventReceiver::getJoystickAxis1() const {
    return joystickAxes[1];
}

float EventReceiver::getJoystickAxis2() const {
    return joystickAxes[2];
}

float EventReceiver::getJoystickAxis3() const {
    return joystickAxes[3];
}
