#include <array>
#include <optional>
#include <cstdlib>
#include <string>

#include "src/main/platform/ui_language.hpp"

namespace tavlo::platform {
namespace {

struct LocaleId {
    std::string_view name;  // "ll_TT"; the first entry of a language is its default
    std::uint16_t id;
};

// The identifiers Windows reports for these locales. A language with no matching
// territory takes its first row.
constexpr std::array LOCALE_IDS = {
    LocaleId{"fa_IR", 0x0429}, LocaleId{"fa_AF", 0x048C}, LocaleId{"prs_AF", 0x048C},
    LocaleId{"en_US", 0x0409}, LocaleId{"en_GB", 0x0809}, LocaleId{"en_AU", 0x0C09}, LocaleId{"en_CA", 0x1009},
    LocaleId{"en_NZ", 0x1409}, LocaleId{"en_IE", 0x1809}, LocaleId{"en_ZA", 0x1C09}, LocaleId{"en_IN", 0x4009},
    LocaleId{"en_SG", 0x4809}, LocaleId{"en_PH", 0x3409},
    LocaleId{"ar_SA", 0x0401}, LocaleId{"ar_IQ", 0x0801}, LocaleId{"ar_EG", 0x0C01}, LocaleId{"ar_LY", 0x1001},
    LocaleId{"ar_DZ", 0x1401}, LocaleId{"ar_MA", 0x1801}, LocaleId{"ar_TN", 0x1C01}, LocaleId{"ar_OM", 0x2001},
    LocaleId{"ar_YE", 0x2401}, LocaleId{"ar_SY", 0x2801}, LocaleId{"ar_JO", 0x2C01}, LocaleId{"ar_LB", 0x3001},
    LocaleId{"ar_KW", 0x3401}, LocaleId{"ar_AE", 0x3801}, LocaleId{"ar_BH", 0x3C01}, LocaleId{"ar_QA", 0x4001},
    LocaleId{"de_DE", 0x0407}, LocaleId{"de_CH", 0x0807}, LocaleId{"de_AT", 0x0C07}, LocaleId{"de_LU", 0x1007},
    LocaleId{"fr_FR", 0x040C}, LocaleId{"fr_BE", 0x080C}, LocaleId{"fr_CA", 0x0C0C}, LocaleId{"fr_CH", 0x100C},
    LocaleId{"es_ES", 0x0C0A}, LocaleId{"es_MX", 0x080A}, LocaleId{"es_AR", 0x2C0A}, LocaleId{"es_US", 0x540A},
    LocaleId{"it_IT", 0x0410}, LocaleId{"it_CH", 0x0810}, LocaleId{"pt_BR", 0x0416}, LocaleId{"pt_PT", 0x0816},
    LocaleId{"nl_NL", 0x0413}, LocaleId{"nl_BE", 0x0813}, LocaleId{"ru_RU", 0x0419}, LocaleId{"uk_UA", 0x0422},
    LocaleId{"pl_PL", 0x0415}, LocaleId{"cs_CZ", 0x0405}, LocaleId{"sk_SK", 0x041B}, LocaleId{"hu_HU", 0x040E},
    LocaleId{"ro_RO", 0x0418}, LocaleId{"bg_BG", 0x0402}, LocaleId{"el_GR", 0x0408}, LocaleId{"tr_TR", 0x041F},
    LocaleId{"sv_SE", 0x041D}, LocaleId{"da_DK", 0x0406}, LocaleId{"nb_NO", 0x0414}, LocaleId{"nn_NO", 0x0814},
    LocaleId{"fi_FI", 0x040B}, LocaleId{"he_IL", 0x040D}, LocaleId{"ur_PK", 0x0420}, LocaleId{"ur_IN", 0x0820},
    LocaleId{"ps_AF", 0x0463}, LocaleId{"tg_TJ", 0x0428}, LocaleId{"ckb_IQ", 0x0492}, LocaleId{"ku_TR", 0x0492},
    LocaleId{"az_AZ", 0x042C}, LocaleId{"uz_UZ", 0x0443}, LocaleId{"hy_AM", 0x042B}, LocaleId{"ka_GE", 0x0437},
    LocaleId{"hi_IN", 0x0439}, LocaleId{"bn_BD", 0x0845}, LocaleId{"bn_IN", 0x0445}, LocaleId{"id_ID", 0x0421},
    LocaleId{"ms_MY", 0x043E}, LocaleId{"th_TH", 0x041E}, LocaleId{"vi_VN", 0x042A}, LocaleId{"zh_CN", 0x0804},
    LocaleId{"zh_TW", 0x0404}, LocaleId{"zh_HK", 0x0C04}, LocaleId{"zh_SG", 0x1004}, LocaleId{"ja_JP", 0x0411},
    LocaleId{"ko_KR", 0x0412},
};

constexpr std::uint16_t EN_US = 0x0409;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::uint16_t language_id_for_locale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return EN_US;
    std::size_t sep = locale.find_first_of("_-");
    std::string language, territory;
    for (char c : locale.substr(0, sep)) language += lower(c);
    if (sep != std::string_view::npos)
        for (char c : locale.substr(sep + 1)) territory += upper(c);

    const std::string exact = language + "_" + territory;
    std::optional<std::uint16_t> first_of_language;
    for (const auto& row : LOCALE_IDS) {
        if (row.name == exact) return row.id;
        if (!first_of_language && row.name.substr(0, row.name.find('_')) == language) first_of_language = row.id;
    }
    return first_of_language.value_or(EN_US);
}

std::uint16_t user_default_ui_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return language_id_for_locale(value);
    }
    return EN_US;
}

}  // namespace tavlo::platform
