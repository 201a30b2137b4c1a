/*
 * Holds the single hook table, created on first use.
 */
#include "shell/ShellHooks.h"

ShellHooks& ShellHooks::shared()
{
    static ShellHooks hooks;
    return hooks;
}
