#pragma once
// How the viewer finds a plug-in in its bundle's executable.
//
// Every plug-in library exports two C symbols:
//   int varnhold_plugin_kit_version(void);            checked first, before anything else
//   const VarnholdPluginEntry *varnhold_plugin_entry(void);
// VARNHOLD_PLUGIN(Class) defines both for a principal class that has
//   static QString pluginName();
//   Class(std::shared_ptr<Bundle> bundle, const PluginServices &services);   // initWithBundle:
//
// Kit version rules (CONTRIBUTING.md, "The kit version"): the version covers exactly the
// public headers under <varnhold/...>; bump kVarnholdKitVersion whenever a class, function
// or struct there changes its layout, its virtual functions or its meaning. Adding a new
// free function does not need a bump. The viewer refuses a bundle built against any
// other version, because a mismatch would crash in the first virtual call. The build reads
// the number from this line: it is the kit library's SOVERSION and the "VarnholdKitVersion"
// of every bundle's Info.plist, which the viewer checks before it loads the library.

#include <varnhold/VarnholdPluginProtocol.h>

#include <memory>

namespace varnhold {

inline constexpr int kVarnholdKitVersion = 5;

struct VarnholdPluginEntry {
    const char *principalClass;
    QString (*pluginName)();
    std::unique_ptr<VarnholdPluginProtocol> (*create)(std::shared_ptr<Bundle> bundle, const PluginServices &services);
};

inline constexpr const char *kKitVersionSymbol = "varnhold_plugin_kit_version";
inline constexpr const char *kEntrySymbol = "varnhold_plugin_entry";

} // namespace varnhold

#define VARNHOLD_PLUGIN(Class)                                                                                         \
    extern "C" __attribute__((visibility("default"))) int varnhold_plugin_kit_version()                                \
    {                                                                                                                  \
        return ::varnhold::kVarnholdKitVersion;                                                                        \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("default"))) const ::varnhold::VarnholdPluginEntry *varnhold_plugin_entry()   \
    {                                                                                                                  \
        static const ::varnhold::VarnholdPluginEntry entry {                                                           \
            #Class, &Class::pluginName,                                                                                \
            [](std::shared_ptr<::varnhold::Bundle> bundle,                                                             \
               const ::varnhold::PluginServices &services) -> std::unique_ptr<::varnhold::VarnholdPluginProtocol> {    \
                return std::make_unique<Class>(std::move(bundle), services);                                           \
            }                                                                                                          \
        };                                                                                                             \
        return &entry;                                                                                                 \
    }
