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
    // A program running in the background for the life of the object, its output dropped,
    // found on PATH; stopped with SIGTERM (SIGKILL after two seconds) so that it can clean
    // up. `display`, when given, replaces DISPLAY in its environment.
    struct BackgroundProgram
    {
        pid_t pid = -1;
        int error = 0; // posix_spawnp's result: 0 when it started

        explicit BackgroundProgram (const std::vector<std::string>& args, const std::string& display = {})
        {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);

            std::vector<std::string> env;
            for (char** e = environ; *e != nullptr; ++e)
                if (display.empty() || std::string (*e).rfind ("DISPLAY=", 0) != 0)
                    env.emplace_back (*e);
            if (! display.empty())
                env.push_back ("DISPLAY=" + display);
            std::vector<char*> envp;
            for (auto& e : env)
                envp.push_back (e.data());
            envp.push_back (nullptr);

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
