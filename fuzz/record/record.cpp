// The shared-record reader: whatever another program left in the credential store.
// Property: an accepted text meets every rule, and its written form reads back as the
// same record; an accepted text is JSON by a second reader.
#include "fuzz/fuzz_util.hpp"
#include "fuzz/json_oracle.hpp"
#include "orvik/src/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = orvik::parse_shared_record(text);
    if (!record) return 0;
    FUZZ_CHECK(record->v == 1);
    FUZZ_CHECK(orvik::is_valid_user_id(record->user_id));
    FUZZ_CHECK(orvik::is_valid_refresh_token(record->refresh_token));
    FUZZ_CHECK(fuzz_oracle::is_json(text, orvik::MAX_RECORD_NESTING).value_or(true));
    const std::string written = orvik::shared_record_to_json(*record);
    FUZZ_CHECK(written.size() == 53 + record->user_id.size() + record->refresh_token.size() +
                                     std::to_string(record->updated_at).size());
    FUZZ_CHECK(written.find_first_of(" \n\t\r") == std::string::npos);
    const auto again = orvik::parse_shared_record(written);
    FUZZ_CHECK(again && *again == *record);
    return 0;
}
