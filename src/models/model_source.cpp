#include "models/model_source.h"

#include "models/model_base.h"
#include "models/model_catalog.h"
#include "services/whatwg_url.h"

#include <cstdlib>

namespace quillory {

std::optional<std::string_view> ModelSource::pin(std::string_view name) const {
    const auto found = pins.find(name);
    if (found == pins.end()) return std::nullopt;
    return std::string_view(found->second);
}

const std::map<std::string, std::string, std::less<>>& published_model_sha1() {
    // Copied from the engine source's models/README.md ("SHA" column); model_source_test checks
    // this table against that file so the two cannot drift apart unnoticed.
    static const std::map<std::string, std::string, std::less<>> pins{
        {"tiny", "bd577a113a864445d4c299885e0cb97d4ba92b5f"},
        {"tiny.en", "c78c86eb1a8faa21b369bcd33207cc90d64ae9df"},
        {"base", "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
        {"base.en", "137c40403d78fd54d454da0f9bd998f78703390c"},
        {"small", "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
        {"small.en", "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"},
        {"medium", "fd9727b6e1217c2f614f9b698455c4ffd82463b4"},
        {"medium.en", "8c30f0e44ce9560643ebd10bbe50cd20eafd3723"},
    };
    return pins;
}

ModelSource resolve_model_source(Log& log) {
    ModelSource source{.base = resolve_model_base(log), .checksums = ModelChecksumRule::Enforced,
                       .pins = published_model_sha1()};
    // Only a mirror on another host relaxes the rule: the default repository's host written in
    // another case, or its files by another path, are still the default repository's files.
    const auto chosen = whatwg_scheme_and_host(source.base);
    const auto standard = whatwg_scheme_and_host(default_model_base());
    if (chosen && standard && chosen->host != standard->host) source.checksums = ModelChecksumRule::Noted;
    return source;
}

std::uint64_t model_size_bound(std::string_view name) {
    for (const auto& model : catalog_models()) {
        if (model.name == name) {
            const std::uint64_t size = model.size_mb * 1024 * 1024;
            return size + size / 8;
        }
    }
    return 0;
}

}  // namespace quillory
