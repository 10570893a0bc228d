#pragma once

// What started a navigation, as the engine reports it.
enum class KVNavigationType { linkClicked, formSubmitted, backForward, reload, formResubmitted, other };
