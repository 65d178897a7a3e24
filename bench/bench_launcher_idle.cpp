// Idle cost of the launcher's window beside a bare SDL2 window with an
// OpenGL 3.3 core context and 4x multisampling: both open at once on the
// same display and sampled over the same seconds, so a machine busy with
// other work weighs on both alike. Prints the CPU time each uses as a share
// of one core, and each one's peak resident memory (VmHWM).
//
//   bench_launcher_idle [seconds] [launcher program]
//
// Needs a display: DISPLAY, or else it starts Xvfb on a free display. The
// launcher runs with empty settings and data folders and a release address
// on a closed local port, so it soon sits on its static screen. With
// BENCH_ERR=FILE the two windows' messages go to FILE.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/proc.h"

namespace {

// The reference: a window, a GL 3.3 core context with a 4x multisampled
// frame, cleared and shown again whenever an event arrives (an expose
// among them), and otherwise asleep in the event queue.
int bare_window(void) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
    SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 820, 520,
                                     SDL_WINDOW_OPENGL);
    if (!w) return 1;
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) return 1;
    SDL_GL_SetSwapInterval(1);
    for (;;) {
        glClearColor(0.1f, 0.15f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(w);
        SDL_Event e;
        if (!SDL_WaitEvent(&e) || e.type == SDL_QUIT) break;
    }
    SDL_GL_DeleteContext(c);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

int closed_port(void) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 9;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 9;
    if (bind(fd, (sockaddr*)&a, sizeof a) == 0 && getsockname(fd, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
    close(fd);
    return port;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    ProcIo io;
    if (getenv("BENCH_ERR")) io.err = getenv("BENCH_ERR");
    io.append = true;
    return proc_spawn(args, proc_environ(extra_env), io);
}

void rm_tree(const std::string& path) {
    std::string cmd = "rm -rf '" + path + "'";
    if (path.rfind("/tmp/virelda-idle-", 0) == 0 && system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--bare") == 0) return bare_window();
    int seconds = argc > 1 ? atoi(argv[1]) : 20;
    if (seconds < 3) seconds = 3;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    std::string launcher = argc > 2 ? argv[2] : dir + "/../launcher/virelda-launcher";
    if (access(launcher.c_str(), X_OK) != 0) {
        fprintf(stderr, "no launcher program at %s\n", launcher.c_str());
        return 1;
    }

    pid_t xvfb = -1;
    const char* d = getenv("DISPLAY");
    if (!d || !d[0]) {
        std::string display;
        xvfb = xvfb_start(&display, "1280x800x24");
        if (xvfb < 0) {
            fprintf(stderr, "no DISPLAY and Xvfb cannot be started\n");
            return 1;
        }
        setenv("DISPLAY", display.c_str(), 1);
        sleep(1);  // let the new server settle before two clients arrive at once
    }
    unsetenv("SDL_VIDEODRIVER");
    char tmpl[] = "/tmp/virelda-idle-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl;
    mkdir((root + "/config").c_str(), 0700);
    mkdir((root + "/data").c_str(), 0700);
    std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/releases/";

    pid_t bare = spawn({self, "--bare"}, {});
    pid_t app = spawn({launcher, "--url", url},
                      {"XDG_CONFIG_HOME=" + root + "/config", "XDG_DATA_HOME=" + root + "/data", "HOME=" + root});
    int code = 0;
    if (bare < 0 || app < 0) {
        fprintf(stderr, "cannot start the two windows\n");
        code = 1;
    } else {
        sleep(5);  // both windows up, the update check over
        if (waitpid(app, nullptr, WNOHANG) != 0 || waitpid(bare, nullptr, WNOHANG) != 0) {
            fprintf(stderr, "a window could not open (see BENCH_ERR=FILE for their messages)\n");
            code = 1;
        }
        std::vector<double> bare_s, app_s;
        double b0 = proc_cpu_seconds(bare), a0 = proc_cpu_seconds(app);
        double b_first = b0, a_first = a0;
        for (int i = 0; i < seconds && code == 0; i++) {
            sleep(1);
            double b = proc_cpu_seconds(bare), a = proc_cpu_seconds(app);
            if (b < 0 || a < 0) {
                fprintf(stderr, "a window ended early\n");
                code = 1;
                break;
            }
            bare_s.push_back(b - b0);
            app_s.push_back(a - a0);
            b0 = b;
            a0 = a;
        }
        if (code == 0) {
            double bare_cpu = (b0 - b_first) / seconds * 100, app_cpu = (a0 - a_first) / seconds * 100;
            double bare_max = 0, app_max = 0;
            for (double v : bare_s) bare_max = v * 100 > bare_max ? v * 100 : bare_max;
            for (double v : app_s) app_max = v * 100 > app_max ? v * 100 : app_max;
            double bare_hwm = proc_status_mib(bare, "VmHWM"), app_hwm = proc_status_mib(app, "VmHWM");
            double bare_rss = proc_status_mib(bare, "VmRSS"), app_rss = proc_status_mib(app, "VmRSS");
            printf("idle windows side by side on display %s, sampled over the same %d s\n", getenv("DISPLAY"), seconds);
            printf("(CPU: all threads, as a share of one core; memory: resident, MiB)\n\n");
            printf("%-22s %10s %14s %12s %10s\n", "", "CPU mean", "CPU worst 1 s", "peak RSS", "RSS now");
            printf("%-22s %9.1f%% %13.1f%% %12.1f %10.1f\n", "bare SDL2 + GL 3.3 4x", bare_cpu, bare_max, bare_hwm,
                   bare_rss);
            printf("%-22s %9.1f%% %13.1f%% %12.1f %10.1f\n", "launcher", app_cpu, app_max, app_hwm, app_rss);
            printf("%-22s %+9.1f%% %14s %+12.1f %+10.1f\n", "launcher - bare", app_cpu - bare_cpu, "",
                   app_hwm - bare_hwm, app_rss - bare_rss);
        }
    }
    proc_stop(app);
    proc_stop(bare);
    if (xvfb > 0) proc_stop(xvfb);
    rm_tree(root);
    return code;
}
