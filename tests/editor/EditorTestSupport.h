#pragma once

#include "core/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// What a menu shows, item by item, for tables of expected menus.
struct Item { int id; juce::String text; bool enabled, ticked, submenu, separator, header; };

// The items of a menu; with `deep`, also those of its submenus, depth first.
inline std::vector<Item> items (const juce::PopupMenu& menu, bool deep = false)
{
    std::vector<Item> out;
    for (juce::PopupMenu::MenuItemIterator it (menu, deep); it.next();)
    {
        const auto& i = it.getItem();
        out.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked, i.subMenu != nullptr, i.isSeparator, i.isSectionHeader });
    }
    return out;
}

inline std::vector<Item> allItems (const juce::PopupMenu& menu) { return items (menu, true); }
