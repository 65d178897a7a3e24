// Quality levels and the file that keeps the chosen one. The launcher
// rewrites client.cfg in its fixed format, so the level lives apart.
#include "client/render_internal.h"
#include "client/settings.h"

#include <cstdio>
#include <cstring>

// lowest: cover in full within 6 m of the player and 5% of it to 26 m;
// near trees within 24.5 m, far ones to 90 m, where the fog (35..95 m) has
// swallowed them; a 1024 shadow map over 60 m instead of 110 m, so its
// texels are finer than low's while the pass draws far fewer casters, and
// read once per pixel instead of over 3x3 texels (hard shadow edges); the
// world drawn at 70% of the screen's size and stretched over it, which
// halves the pixels to light.
static const RenderQuality QUALITIES[QUALITY_LEVELS] = {
    {QUALITY_HIGH, 2048, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1.0f},
    {QUALITY_MEDIUM, 1024, 0.75f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1.0f},
    {QUALITY_LOW, 1024, 0.5f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 1.0f},
    {QUALITY_LOWEST, 1024, 0.05f, 0.35f, 6.0f, 90.0f, 35.0f, 95.0f, 30.0f, 0, 0.7f},
};
static const char *const QUALITY_NAMES[QUALITY_LEVELS] = {"high", "medium", "low", "lowest"};

RenderQuality render_quality_of(int level)
{
    if (level < 0 || level >= QUALITY_LEVELS) level = QUALITY_HIGH;
    return QUALITIES[level];
}

RenderQuality render_quality(void) { return render_quality_of(g_rl.quality); }

void render_set_quality(int level)
{
    if (level < 0 || level >= QUALITY_LEVELS) level = QUALITY_HIGH;
    int old = QUALITIES[g_rl.quality].shadow_size;
    g_rl.quality = level;
    if (QUALITIES[level].shadow_size != old) render_shadow_resize(QUALITIES[level].shadow_size);
}

const char *render_quality_name(int level)
{
    return QUALITY_NAMES[render_quality_of(level).level];
}

int render_quality_parse(const char *text)
{
    if (!text) return -1;
    // One word, surrounding blanks and a line break allowed.
    while (*text == ' ' || *text == '\t') text++;
    size_t n = 0;
    while (text[n] && text[n] != ' ' && text[n] != '\t' && text[n] != '\n' && text[n] != '\r') n++;
    for (const char *p = text + n; *p; p++)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return -1;
    for (int i = 0; i < QUALITY_LEVELS; i++)
        if (strlen(QUALITY_NAMES[i]) == n && strncmp(text, QUALITY_NAMES[i], n) == 0) return i;
    return -1;
}

static bool quality_path(char *out, size_t cap)
{
    const char *dir = settings_dir();
    if (!dir) return false;
    int n = snprintf(out, cap, "%s/%s", dir, RENDER_QUALITY_FILE);
    return n > 0 && (size_t)n < cap;
}

int render_quality_load(void)
{
    char path[600], text[32] = {0};
    int level = QUALITY_HIGH;
    if (quality_path(path, sizeof path)) {
        FILE *f = fopen(path, "rb");
        if (f) {
            size_t got = fread(text, 1, sizeof text - 1, f);
            text[got] = 0;
            fclose(f);
            int parsed = render_quality_parse(text);
            if (parsed >= 0) level = parsed;
        }
    }
    render_set_quality(level);
    return level;
}

bool render_quality_save(void)
{
    char path[600], tmp[610];
    if (!quality_path(path, sizeof path)) return false;
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE *f = fopen(tmp, "wb");
    if (!f) return false;
    bool ok = fprintf(f, "%s\n", render_quality_name(g_rl.quality)) > 0;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp, path) != 0) {
        remove(tmp);
        return false;
    }
    return true;
}
