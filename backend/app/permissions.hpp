// What the page may call besides the program's own commands. Shell commands are named
// "plugin:<provider>|<operation>"; the window's capability grants the default set of each of
// three providers (shell core, dialog, opener), and every other shell command is refused.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pairwick::app {

struct PermissionSet {
    std::string_view identifier;                // "core:event:default"
    std::span<const std::string_view> commands;  // "plugin:event|listen", ...
};

struct Capability {
    std::string_view identifier;
    std::vector<std::string_view> windows;      // window labels it applies to
    std::vector<std::string_view> permissions;  // permission set identifiers
};

// The default permission sets of the shell core, the dialog and the opener.
[[nodiscard]] std::span<const PermissionSet> default_permission_sets();

[[nodiscard]] constexpr bool is_shell_command(std::string_view name) { return name.starts_with("plugin:"); }

class Permissions {
public:
    explicit Permissions(std::vector<Capability> capabilities);
    // True when a capability of `window` grants a set holding `command`.
    [[nodiscard]] bool allows(std::string_view window, std::string_view command) const;

private:
    std::vector<Capability> capabilities_;
};

// How the shell routes one page call.
enum class Route {
    Program,     // the dispatcher decides (and answers "not found" for names it lacks)
    Shell,       // a granted shell command
    DeniedByAcl, // "Command {} not allowed by ACL"
};
[[nodiscard]] Route route_call(const Permissions& permissions, std::string_view window, std::string_view command);

// The texts the shell rejects calls with.
[[nodiscard]] std::string command_not_found(std::string_view command);
[[nodiscard]] std::string command_not_allowed(std::string_view command);

}  // namespace pairwick::app
