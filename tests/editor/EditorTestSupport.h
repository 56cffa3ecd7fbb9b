#pragma once

#include "core/TempHome.h"

#include <cstdlib>
#include <string>

// HOME and XDG_CONFIG_HOME in a fresh temporary folder for the life of the object, so the
// settings file and the presets folder of a test never touch the real user's.
struct TempConfig : TempHome
{
    TempConfig()
    {
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            previousXdg = old, hadXdg = true;
        configFolder = folder.getChildFile ("config");
        ::setenv ("XDG_CONFIG_HOME", configFolder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempConfig()
    {
        if (hadXdg)
            ::setenv ("XDG_CONFIG_HOME", previousXdg.c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
    }

    juce::File settings() const { return configFolder.getChildFile ("Kelvara/Skelder.settings"); }

    juce::File configFolder;
    std::string previousXdg;
    bool hadXdg = false;
};
