# After JUCE's LV2 helper has written the bundle's TTL, complete it with units, toggles, integers,
# the sidechain's names and a mailto: author (scripts/amend-lv2-ttl.pl says what and why). The
# script asks the renderer for the parameter set, so the renderer is built first.
find_program(MIRRAVANE_PERL perl REQUIRED)
add_custom_command(TARGET Mirravane_LV2 POST_BUILD
    COMMAND "${MIRRAVANE_PERL}" "${PROJECT_SOURCE_DIR}/scripts/amend-lv2-ttl.pl"
            "$<TARGET_FILE:mirravane-render>"
            "$<TARGET_FILE_DIR:Mirravane_LV2>"
    VERBATIM)
add_dependencies(Mirravane_LV2 mirravane-render)
