// Update worker, side-by-side installation, self-update and game start.
//
// The worker is the only writer of the status record. It works on a private
// copy and publishes it whole under a mutex (upd_publish); the UI thread
// takes a consistent copy once per frame with upd_snapshot and never reads
// U directly while a worker may be running.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "launcher/manifest.h"

enum {
  UPD_IDLE = 0,        // worker not started
  UPD_CHECKING = 1,    // checking, verifying, possibly updating the launcher
  UPD_INSTALLING = 2,  // installing a new version
  UPD_READY = 3,       // the newest version is installed
  UPD_FALLBACK = 4,    // update failed, an installed version remains playable
  UPD_FAILED = 5,      // update failed and nothing usable, or the switch failed
};

struct UpdStatus {
  int state;
  float progress;
  char message[200];
  char installed[32];
  UpdManifest manifest;  // the parsed manifest, cleared and refilled by the worker
  bool launcher_updated;
};

extern UpdStatus U;

// Starts the worker on a detached thread; runs it in the caller when no
// thread can be made. The worker publishes into *status.
void upd_start(UpdStatus *status);
// Runs the worker on the calling thread (check mode, tests).
void upd_run(UpdStatus *status);
// Copies the last published status of U under the lock: whole texts only.
void upd_snapshot(UpdStatus *out);
// Same for any record the worker publishes into.
void upd_snapshot_of(const UpdStatus *src, UpdStatus *out);
// Copies the worker's private record into the shared one under the lock.
void upd_publish(UpdStatus *shared, const UpdStatus *priv);

// Starts the installed game with --host, --port and --nick in its version
// folder. Returns true when the process was created; else writes the reason.
bool upd_launch(const UpdStatus *status, const char *host, unsigned port,
                const char *nick, char *err, size_t err_size);

// Base URL of the release server; always ends with "/". The built-in one
// until upd_set_base_url (from --url) replaces it.
const char *upd_base_url(void);
void upd_set_base_url(const char *url);

// The local game folder: $XDG_DATA_HOME/Quarrin/game when that variable is
// an absolute path, else $HOME/.local/share/Quarrin/game; created if missing.
// The text lives in a buffer of the updater.
const char *upd_game_dir(void);

// Tests only: verify releases with this public key (64 hex digits) instead
// of the built-in one; null restores the built-in key.
void upd_set_public_key(const char *pub_hex);
// Tests only: treat this file as the launcher's own executable instead of
// /proc/self/exe (null or empty restores the real path).
void upd_set_self_path(const char *path);
