/*
 * Once a frame, turns the input receiver's state into game actions: the menu handling switches the
 * game state, and the game handling builds a thrust vector and a steering vector for the player's
 * ship from the bound keys, the mouse and the joystick. It also toggles the engine and lights,
 * selects targets and fires weapons. The twenty key codes are read once, at construction, from the
 * ini names or the defaults, and are looked up by Binding index. Each handling ends with
 * EventReceiver::endFrame. Presses that must count once are cleared with clearKey as soon as they
 * are used.
 */
#include "client/control.h"

#include "client/eventreceiver.h"
#include "client/gameclock.h"
#include "client/globals.h"
#include "client/inifile.h"
#include "client/ship.h"
#include "client/weapon.h"

#include <irrlicht.h>

#include <vector>

namespace {

struct BindingDefault {
    // The key name under [Controls]; kBindings lists these in Binding enum order, so an entry's
    // index is its Binding value.
    const char* key;
    // Default key name, used when the ini file lacks the key or no ini file is loaded.
    const char* name;
};

// [Controls] keys and their default key names, in binding order.
constexpr BindingDefault kBindings[Control::BINDING_COUNT] = {
    {"KeyMaxThrustForward", "A"},    {"KeyMaxThrustBackward", "Y"},  {"KeyIncreaseMainThrust", "PLUS"},
    {"KeyDecreaseMainThrust", "MINUS"}, {"KeyResetMainThrust", "BACK"}, {"KeyEngineSwitch", "GRAVE"},
    {"KeyRollLeft", "LEFT"},         {"KeyRollRight", "RIGHT"},      {"KeyPitchUp", "UP"},
    {"KeyPitchDown", "DOWN"},        {"KeyYawLeft", "Q"},            {"KeyYawRight", "E"},
    {"KeySteeringLeft", "S"},        {"KeySteeringRight", "D"},      {"KeySteeringUp", "R"},
    {"KeySteeringDown", "F"},        {"KeySelectNextTarget", "T"},   {"KeyFireMainWeapon", "SPACE"},
    {"KeyFireTorpedoWeapon", "TAB"}, {"KeyLightSwitch", "L"},
};

// Joystick button indices passed to the receiver's button queries.
constexpr int32_t JOYSTICK_FIRE_GUNS = 0;
constexpr int32_t JOYSTICK_FIRE_TORPEDOES = 1;
constexpr int32_t JOYSTICK_NEXT_TARGET = 2;
// The "P" key's damage to every targeted ship.
constexpr float DAMAGE_KEY_AMOUNT = 2000.0f;

// Fires guns when the gun gate allows it at the current real time (0 without a clock). All guns
// fire in fire-all mode; otherwise only the next gun in turn after the one last fired.
// lastShotTime is set whenever the gate passes, even if no gun was chosen.
void fireGuns(Ship& ship) {
    const uint32_t now = globals.clock != nullptr ? globals.clock->getRealTime() : 0;
    if (!gunReady(now, globals.lastShotTime)) {
        return;
    }
    std::vector<Weapon*> weapons;
    std::vector<int32_t> kinds;
    // Index in weapons of globals.lastGunFired, or -1 when that weapon is not in this ship's list.
    int32_t lastFired = -1;
    for (Weapon* weapon : ship.getWeapons()) {
        if (weapon == nullptr) {
            // The weapon list ends at its first null; later entries are not read.
            break;
        }
        if (weapon == globals.lastGunFired) {
            lastFired = static_cast<int32_t>(weapons.size());
        }
        weapons.push_back(weapon);
        // kinds runs parallel to weapons, so an index returned by nextGunInTurn picks from weapons
        // directly.
        kinds.push_back(weapon->getType());
    }
    if (globals.fireAllGuns) {
        for (Weapon* weapon : weapons) {
            if (weapon->getType() == WEAPON_GUN) {
                weapon->fire();
            }
        }
    } else {
        const int32_t next = nextGunInTurn(kinds, lastFired);
        if (next >= 0) {
            globals.lastGunFired = weapons[next];
            weapons[next]->fire();
        }
    }
    globals.lastShotTime = now;
}

}  // namespace

// keyCodes is zeroed before loading, so any binding not assigned reads as 0.
Control::Control(bool mouseInverted) : keyCodes{}, mouseInverted(mouseInverted) {
    loadKeyBindings();
}

Control::~Control() = default;

void Control::loadKeyBindings() {
    std::vector<std::string> names;
    if (globals.iniFile != nullptr) {
        names = readKeyNames(*globals.iniFile);
    } else {
        for (const BindingDefault& binding : kBindings) {
            names.emplace_back(binding.name);
        }
    }
    // names has one entry per kBindings row, BINDING_COUNT in all, from either branch, so every
    // index here is in range.
    for (int32_t i = 0; i < BINDING_COUNT; ++i) {
        keyCodes[i] = keyNameToKeyCode(names[static_cast<size_t>(i)]);
    }
}

std::vector<std::string> Control::readKeyNames(IniFile& ini) {
    std::vector<std::string> names;
    for (const BindingDefault& binding : kBindings) {
        names.push_back(ini.getString("Controls", binding.key, binding.name));
    }
    return names;
}

bool Control::readMouseInverted(IniFile& ini) {
    // Any other value, such as 2 or -1, reads as not inverted.
    return ini.getInt("Controls", "MouseInverted", 0) == 1;
}

int32_t Control::getKeyCode(int32_t binding) const {
    // Out-of-range bindings such as -1 or 20 give 0 instead of reading past the array.
    return binding >= 0 && binding < BINDING_COUNT ? keyCodes[binding] : 0;
}

void Control::update() {
    // In any other state neither handling runs, so endFrame is not called either.
    if (globals.gameState == GS_MENU) {
        updateMenu();
    } else if (globals.gameState == GS_GAME_RUN) {
        updateGame();
    }
}

void Control::updateMenu() {
    EventReceiver* input = globals.eventReceiver;
    if (input == nullptr) {
        return;
    }
    if (input->isKeyDown(irr::KEY_ESCAPE)) {
        globals.gameState = GS_END;
    }
    // Tab moves the focus the moment it comes (EventReceiver); one kept
    // from before the form stood, the game's torpedo key, is spent here.
    input->clearKey(irr::KEY_TAB);
    // Checked after Escape: when both keys are down in one frame, the game starts instead of
    // ending.
    if (input->isKeyDown(irr::KEY_RETURN)) {
        globals.gameState = GS_GAME_RUN;
        // Cleared so the press that started the game is not read again.
        input->clearKey(irr::KEY_RETURN);
    }
    input->endFrame();
}

void Control::updateGame() {
    EventReceiver* input = globals.eventReceiver;
    if (input == nullptr) {
        return;
    }
    Ship* ship = globals.playerShip;
    // Reads the key currently bound to a Binding, so rebinding changes every test below.
    const auto down = [&](Binding binding) { return input->isKeyDown(keyCodes[binding]); };

    // Without a ship the tuning keeps its defaults; it is only used inside the ship branches.
    ShipTuning tuning;
    float pitchLimit = 0.0f;
    float rollLimit = 0.0f;
    if (ship != nullptr) {
        ship->getTuning(tuning.maxReverseThrust, tuning.maxForwardThrust, tuning.pitchRate, tuning.yawRate,
                        tuning.rollRate, tuning.verticalThrust, tuning.lateralThrust, pitchLimit, rollLimit);
    }

    if (input->isKeyDown(irr::KEY_ESCAPE)) {
        globals.gameState = GS_MENU;
    }
    if (input->wasKeyReleased(irr::KEY_KEY_O)) {
        // Cycles the debug mode 0, 1, 2, 0.
        globals.debugDrawMode = (globals.debugDrawMode + 1) % 3;
        input->clearKey(irr::KEY_KEY_O);
    }

    // Z starts from the kept thrust level; with a ship it is replaced below by thrustStep's
    // result.
    irr::core::vector3df thrust(0.0f, 0.0f, mainThrust);
    irr::core::vector3df steering;
    if (ship != nullptr) {
        // Toggles once per key-down event; clearing stops the toggle from repeating every frame
        // while the key is held.
        if (down(LIGHT_SWITCH)) {
            ship->setLightsOn(!ship->isLightsOn());
            input->clearKey(keyCodes[LIGHT_SWITCH]);
        }
        if (down(ENGINE_SWITCH)) {
            ship->setEngineOn(!ship->isEngineOn());
            input->clearKey(keyCodes[ENGINE_SWITCH]);
        }

        ThrustControls controls;
        controls.engineOn = ship->isEngineOn();
        // With the engine off the controls stay at their defaults and only engineOn is false;
        // thrustStep still decides the level.
        if (controls.engineOn) {
            controls.throttle = applyDeadZone(input->getJoystickAxis3());
            controls.maxForward = down(MAX_THRUST_FORWARD);
            controls.maxBackward = down(MAX_THRUST_BACKWARD);
            controls.increase = down(INCREASE_MAIN_THRUST);
            controls.decrease = down(DECREASE_MAIN_THRUST);
            controls.reset = down(RESET_MAIN_THRUST);
            // One step per key-down event: auto-repeat sets the key again.
            if (controls.increase) {
                input->clearKey(keyCodes[INCREASE_MAIN_THRUST]);
            }
            if (controls.decrease) {
                input->clearKey(keyCodes[DECREASE_MAIN_THRUST]);
            }
        }
        // thrustStep returns both the thrust for this frame and the level kept in mainThrust for
        // the next one.
        const ThrustResult level =
            thrustStep(mainThrust, controls, tuning.maxReverseThrust, tuning.maxForwardThrust);
        thrust.Z = level.thrust;
        mainThrust = level.mainThrust;

        // The mouse steers an axis only while the right button is held, in
        // place of the joystick; keys add to either.
        const bool mouseSteers = input->isRightMouseDown();
        // The analog term is used only while neither roll key is down. Keys add the full rate, so
        // both together cancel: with rollRate 1, +1 then -1 gives 0.
        if (!down(ROLL_LEFT) && !down(ROLL_RIGHT)) {
            // Roll from the mouse is always inverted (true); only pitch follows the mouseInverted
            // setting.
            steering.Z += mouseSteers ? mouseSteering(globals.resolutionX, input->getMouseX(), true, tuning.rollRate)
                                      : -tuning.rollRate * applyDeadZone(input->getJoystickAxis0());
        }
        if (down(ROLL_LEFT)) {
            steering.Z += tuning.rollRate;
        }
        if (down(ROLL_RIGHT)) {
            steering.Z -= tuning.rollRate;
        }
        if (!down(PITCH_UP) && !down(PITCH_DOWN)) {
            steering.X += mouseSteers ? mouseSteering(globals.resolutionY, input->getMouseY(), mouseInverted,
                                                      tuning.pitchRate)
                                      : -tuning.pitchRate * applyDeadZone(input->getJoystickAxis1());
        }
        if (down(PITCH_UP)) {
            steering.X += tuning.pitchRate;
        }
        if (down(PITCH_DOWN)) {
            steering.X -= tuning.pitchRate;
        }
        // Yaw has no mouse term, and its joystick axis is not negated, unlike roll and pitch.
        if (!down(YAW_LEFT) && !down(YAW_RIGHT)) {
            steering.Y += tuning.yawRate * applyDeadZone(input->getJoystickAxis2());
        }
        if (down(YAW_LEFT)) {
            steering.Y -= tuning.yawRate;
        }
        if (down(YAW_RIGHT)) {
            steering.Y += tuning.yawRate;
        }
        // The four steering keys move the ship sideways and vertically through thrust, not
        // steering.
        if (down(STEERING_UP)) {
            thrust.Y += tuning.verticalThrust;
        }
        if (down(STEERING_DOWN)) {
            thrust.Y -= tuning.verticalThrust;
        }
        if (down(STEERING_LEFT)) {
            thrust.X -= tuning.lateralThrust;
        }
        if (down(STEERING_RIGHT)) {
            thrust.X += tuning.lateralThrust;
        }

        // Acts on a release of the key or of the joystick button; both are cleared so one release
        // selects one target.
        if (input->wasKeyReleased(keyCodes[SELECT_NEXT_TARGET]) ||
            input->wasJoystickButtonReleased(JOYSTICK_NEXT_TARGET)) {
            ship->selectNextTarget();
            input->clearKey(keyCodes[SELECT_NEXT_TARGET]);
            input->clearJoystickButton(JOYSTICK_NEXT_TARGET);
        }
        // Held input calls fireGuns every frame; the gun gate inside limits the shot rate. This
        // key is not cleared.
        if (down(FIRE_MAIN_WEAPON) || input->isJoystickButtonDown(JOYSTICK_FIRE_GUNS) ||
            input->isLeftMouseDown()) {
            fireGuns(*ship);
        }
        // Fires every torpedo launcher. The key is cleared so each key-down event fires once, but
        // the joystick button is not.
        if (down(FIRE_TORPEDO_WEAPON) || input->isJoystickButtonDown(JOYSTICK_FIRE_TORPEDOES)) {
            for (Weapon* weapon : ship->getWeapons()) {
                if (weapon == nullptr) {
                    break;
                }
                if (weapon->getType() == WEAPON_TORPEDO_LAUNCHER) {
                    weapon->fire();
                }
            }
            input->clearKey(keyCodes[FIRE_TORPEDO_WEAPON]);
        }
    }

    if (input->wasKeyReleased(irr::KEY_KEY_P)) {
        for (Ship* other : globals.shipList) {
            if (other != nullptr && other->isTargeted()) {
                // Hits every targeted ship in the list, whether or not a player ship exists.
                other->damage(DAMAGE_KEY_AMOUNT);
            }
        }
        input->clearKey(irr::KEY_KEY_P);
    }
    if (input->isKeyDown(irr::KEY_F1)) {
        globals.drawCockpit = !globals.drawCockpit;
        input->clearKey(irr::KEY_F1);
    }
    // Thrust and steering go to the ship only after every key, mouse and joystick term has been
    // summed.
    if (ship != nullptr) {
        ship->setThrustInput(thrust);
        ship->setSteeringInput(steering);
    }
    input->endFrame();
}
