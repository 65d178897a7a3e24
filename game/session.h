// One game session without a window: the link to the server, the decoded
// messages handed to the client world, and the input of each fixed step
// sent and predicted. The host's loop and the tests drive it alike, so a
// scripted run gives the same positions with or without drawing.
#pragma once
#include <cstdint>

#include "game/camera.h"
#include "game/link.h"
#include "game/offline.h"
#include "game/replay.h"

#define SESSION_STEP (1.0f / 30.0f)

struct Session {
    Link link;
    uint32_t seq;       // inputs sent
    uint8_t welcomed;   // the world is laid out
    uint8_t refused;    // the server's catalogue was not usable
    uint8_t felled;     // a tree came down since the start
    uint8_t faced;      // the camera was turned to the start heading
    char problem[220];  // why the catalogue was refused
};

extern Session g_session;

// Resets the client world and joins the in-process stand-in as nick.
// 1 on success.
int session_open_offline(const OfflineConfig *cfg, const char *nick, double now);
void session_close(void);
// Runs the connection to now and hands every message that has arrived to
// the client world. Returns 1 when a welcome was taken in this call (the
// host then builds what the new world needs for drawing).
int session_receive(double now);
// Once the session is live, turns the camera (once per session) to look
// the way the own player starts out facing. Steps do this themselves; the
// host calls it as soon as the first snapshot is in, so the first frame
// drawn already looks that way.
void session_face(GameCamera *cam);
// One fixed step at host time now: the input of the held keys (GK_*) and
// the camera is sent and predicted. Nothing is sent before the first
// snapshot, as the prediction has nothing to start from.
void session_step(uint32_t keys, GameCamera *cam, double now);
// The session takes input: welcomed and the first snapshot is in.
bool session_live(void);
// One fixed step of a script: the step's mouse motion turns the camera
// (at sensitivity 1), then its keys are sent as session_step sends them.
// A null step sends no keys and leaves the camera.
void session_play(const ReplayStep *s, GameCamera *cam, double now);
// The predicted own position.
void session_position(float out[3]);
