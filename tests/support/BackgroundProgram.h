#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace skld::test
{
    // The null-terminated list of C strings that exec and spawn take, pointing into
    // `strings`, which must outlive it.
    inline std::vector<char*> cStringList (std::vector<std::string>& strings)
    {
        std::vector<char*> list;
        for (auto& s : strings)
            list.push_back (s.data());
        list.push_back (nullptr);
        return list;
    }

    // A program running in the background for the life of the object, its output dropped,
    // found on PATH; stopped with SIGTERM (SIGKILL after two seconds) so that it can clean
    // up. `display`, when given, replaces DISPLAY in its environment.
    struct BackgroundProgram
    {
        pid_t pid = -1;
        int error = 0; // posix_spawnp's result: 0 when it started

        explicit BackgroundProgram (const std::vector<std::string>& args, const std::string& display = {})
        {
            std::vector<std::string> strings (args);
            auto argv = cStringList (strings);

            std::vector<std::string> env;
            for (char** e = environ; *e != nullptr; ++e)
                if (display.empty() || std::string (*e).rfind ("DISPLAY=", 0) != 0)
                    env.emplace_back (*e);
            if (! display.empty())
                env.push_back ("DISPLAY=" + display);
            auto envp = cStringList (env);

            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init (&quiet);
            posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
            error = posix_spawnp (&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
            posix_spawn_file_actions_destroy (&quiet);
            if (error != 0)
                pid = -1;
        }

        ~BackgroundProgram() { stop(); }

        void stop()
        {
            if (pid <= 0)
                return;
            ::kill (pid, SIGTERM);
            for (int i = 0; i < 200; ++i, ::usleep (10000))
                if (::waitpid (pid, nullptr, WNOHANG) == pid)
                {
                    pid = -1;
                    return;
                }
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }

        BackgroundProgram (const BackgroundProgram&) = delete;
        BackgroundProgram& operator= (const BackgroundProgram&) = delete;
    };
}
