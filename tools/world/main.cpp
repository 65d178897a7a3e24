// virelda-world SEED [--dump]
//
// Builds the world for SEED and prints the counts and a 64-bit FNV-1a hash
// of each part, so two machines or two builds can be compared line by line.
// With --dump the whole record is written as text (floats as %.9g and their
// bits) for a person to diff.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rules/world.h"

namespace {

World g_world;

// Standard 64-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the FNV prime.
// Passing an earlier result as h chains several buffers into one hash. With n == 0, h comes back
// unchanged.
uint64_t fnv1a(const void *p, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
    const unsigned char *b = (const unsigned char *)p;
    for (size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Decimal seed, signed (-1 is 0xFFFFFFFF) or unsigned up to 4294967295.
bool parse_seed(const char *s, uint32_t *out) {
    // Null covers a missing SEED argument, and the empty string covers a second one, so both end
    // in the usage message.
    if (!s || !*s) return false;
    errno = 0;
    char *end = nullptr;
    if (s[0] == '-') {
        // Negative text is read as signed and then wrapped through int32_t. For example, "-1"
        // gives 0xFFFFFFFF and "-2147483648" gives 0x80000000. "-2147483649" fails the INT32_MIN
        // check.
        long long v = strtoll(s, &end, 10);
        // *end being non-zero means trailing characters after the number, such as "12x". A lone
        // "-" leaves end at the start, so it fails here.
        if (errno || *end || v < INT32_MIN) return false;
        *out = (uint32_t)(int32_t)v;
        return true;
    }
    // Only a digit or '+' may start unsigned text. This rejects leading spaces, which strtoull
    // would otherwise skip.
    if (s[0] < '0' || s[0] > '9') {
        if (s[0] != '+') return false;
    }
    unsigned long long v = strtoull(s, &end, 10);
    // Anything above 32 bits is refused rather than truncated. For example, 4294967296 fails.
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    *out = (uint32_t)v;
    return true;
}

uint32_t bits(float f) {
    uint32_t u;
    // memcpy reads the float's bit pattern without a pointer cast. For example, 1.0f gives
    // 3f800000.
    memcpy(&u, &f, 4);
    return u;
}

// %.9g gives enough significant digits to round-trip any float. The hex bits also show differences
// that print alike, such as -0 against 0. The output is " y=1(3f800000)" for 1.0f.
void pf(const char *name, float f) { printf(" %s=%.9g(%08" PRIx32 ")", name, (double)f, bits(f)); }

void dump_obb(const Obb *o) {
    pf("cx", o->cx);
    pf("cz", o->cz);
    pf("hx", o->hx);
    pf("hz", o->hz);
    pf("c", o->c);
    pf("s", o->s);
    pf("rad", o->rad);
}

void dump(const World *w) {
    printf("seed %" PRIu32 "\n", w->seed);
    for (int i = 0; i < HGT_N; i++)
        for (int j = 0; j < HGT_N; j++) {
            printf("height %d %d", i, j);
            pf("y", HGT[i][j]);
            printf("\n");
        }
    for (int r = 0; r < w->n_paths; r++) printf("road %d start %d\n", r, (int)w->path_start[r]);
    // path_start[n_paths] is used as the total point count, so the table is read as holding
    // n_paths + 1 entries.
    printf("roads end %d\n", (int)w->path_start[w->n_paths]);
    for (int i = 0; i < w->path_start[w->n_paths]; i++) {
        printf("path %d", i);
        pf("x", w->path_pts[i].x);
        pf("z", w->path_pts[i].z);
        pf("w", w->path_pts[i].w);
        printf("\n");
    }
    for (int i = 0; i < w->n_solids; i++) {
        const Solid *s = &w->solids[i];
        printf("solid %d box=%d owner=%d", i, s->box, s->owner);
        pf("x", s->x);
        pf("z", s->z);
        pf("r", s->r);
        pf("top", s->top);
        dump_obb(&s->obb);
        printf("\n");
    }
    for (int i = 0; i < w->n_areas; i++) {
        printf("area %d", i);
        dump_obb(&w->areas[i]);
        printf("\n");
    }
    printf("yard");
    dump_obb(&w->yard);
    printf("\n");
    for (int i = 0; i < w->n_spots; i++) {
        printf("spot %d", i);
        pf("x", w->spots[i].x);
        pf("z", w->spots[i].z);
        printf("\n");
    }
    for (int i = 0; i < w->n_buildings; i++) {
        const Building *b = &w->buildings[i];
        printf("building %d style=%d chimney=%d", i, b->style, b->chimney);
        pf("x", b->x);
        pf("z", b->z);
        pf("yaw", b->yaw);
        pf("y", b->y);
        pf("door_x", b->door_x);
        pf("door_z", b->door_z);
        pf("chimney_x", b->chimney_x);
        pf("chimney_y", b->chimney_y);
        pf("chimney_z", b->chimney_z);
        printf("\n");
    }
    printf("spot_a");
    pf("x", w->spot_a.x);
    pf("z", w->spot_a.z);
    printf("\n");
    for (int i = 0; i < 4; i++) {
        printf("hay %d", i);
        pf("x", w->hay[i].x);
        pf("z", w->hay[i].z);
        pf("yaw", w->hay[i].yaw);
        printf("\n");
    }
    // spot_b and spot_c have the same fields, so one loop prints both. The letter comes from 'b' +
    // i.
    const GroundPose *bc[2] = {&w->spot_b, &w->spot_c};
    for (int i = 0; i < 2; i++) {
        printf("spot_%c", 'b' + i);
        pf("x", bc[i]->x);
        pf("z", bc[i]->z);
        pf("yaw", bc[i]->yaw);
        printf("\n");
    }
    printf("spot_d");
    pf("x", w->spot_d.x);
    pf("z", w->spot_d.z);
    printf("\n");
    for (int i = 0; i < w->n_trees; i++) {
        const Tree *t = &w->trees[i];
        printf("tree %d kind=%d trunk=%d", i, t->kind, t->trunk);
        pf("x", t->x);
        pf("z", t->z);
        pf("y", t->y);
        pf("yaw", t->yaw);
        pf("scale", t->scale);
        printf("\n");
    }
    for (int k = 0; k < THICKET_N; k++) {
        printf("thicket %d", k);
        // The thicket is a flat THICKET_N by THICKET_N array read row-major, with k as the row.
        for (int l = 0; l < THICKET_N; l++) printf(" %d", w->thicket[k * THICKET_N + l]);
        printf("\n");
    }
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t seed = 0;
    bool want_dump = false;
    const char *seed_text = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--dump") == 0)
            want_dump = true;
        else if (!seed_text)
            seed_text = argv[i];
        else
            seed_text = "";  // a second seed: reject below
    }
    // Exit status 2 marks bad usage, which keeps it apart from a normal 0.
    if (!parse_seed(seed_text, &seed)) {
        fprintf(stderr, "usage: virelda-world SEED [--dump]  (SEED: decimal, -2147483648 .. 4294967295)\n");
        return 2;
    }
    world_build(&g_world, seed);
    const World *w = &g_world;
    // The dump replaces the summary; no counts or hashes are printed with it.
    if (want_dump) {
        dump(w);
        return 0;
    }
    // This is the same total as in the dump: the number of road points actually in use.
    int n_pts = w->path_start[w->n_paths];
    uint64_t h_height = fnv1a(HGT, sizeof HGT);
    // The roads hash covers the whole start table first, then chains in only the used points.
    uint64_t h_roads = fnv1a(w->path_start, sizeof w->path_start);
    h_roads = fnv1a(w->path_pts, sizeof(PathPt) * (size_t)n_pts, h_roads);
    // Solids and trees are hashed only up to their counts, so entries past n are left out.
    uint64_t h_solids = fnv1a(w->solids, sizeof(Solid) * (size_t)w->n_solids);
    uint64_t h_trees = fnv1a(w->trees, sizeof(Tree) * (size_t)w->n_trees);
    uint64_t h_thicket = fnv1a(w->thicket, sizeof w->thicket);
    // The whole World is hashed byte for byte, seeded with h_height, so the heights table HGT,
    // which is read outside the World, also changes "hash all".
    uint64_t h_world = fnv1a(w, sizeof *w, h_height);
    printf("seed %" PRIu32 "\n", seed);
    printf("road points %d\n", n_pts);
    printf("solids %d\n", (int)w->n_solids);
    printf("areas %d\n", (int)w->n_areas);
    printf("spots %d\n", (int)w->n_spots);
    printf("buildings %d\n", (int)w->n_buildings);
    printf("trees %d\n", (int)w->n_trees);
    printf("hash heights %016" PRIx64 "\n", h_height);
    printf("hash roads %016" PRIx64 "\n", h_roads);
    printf("hash solids %016" PRIx64 "\n", h_solids);
    printf("hash trees %016" PRIx64 "\n", h_trees);
    printf("hash thicket %016" PRIx64 "\n", h_thicket);
    printf("hash all %016" PRIx64 "\n", h_world);
    return 0;
}
