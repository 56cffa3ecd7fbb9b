#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

// Points HOME at a fresh temporary folder for the life of the object, so file tests never
// touch the real user's documents. Made before any JUCE call that resolves a folder.
struct TempHome
{
    TempHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;

        std::string pattern = "/tmp/skelder-home-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("mkdtemp failed");
        ::setenv ("HOME", pattern.c_str(), 1);
        folder = juce::File (pattern);
    }

    ~TempHome()
    {
        folder.deleteRecursively();
        if (previous.empty())
            ::unsetenv ("HOME");
        else
            ::setenv ("HOME", previous.c_str(), 1);
    }

    juce::File folder;
    std::string previous;
};
