# Tests that must have the display to themselves: the keyboard focus of a display without a window
# manager follows the pointer, which other tests running beside them move, and the page's focus test
# answers by that focus. Read by ctest after the discovered tests are defined.
set(serialTests
  "KVDeleteKey.BackSpaceEditsATextFieldAndGoesBackElsewhereOnlyWhenTheSettingAllowsIt"
  "KVDeleteKey.TheFocusTestFindsTextFieldsAndEditableBlocksOnly"
  "LoadErrors.ASelfSignedCertificateIsRefusedWithThePageNamingTheHostAndTheReason"
  # The tray pop-over closes when it loses the keyboard focus, as a pop-over does.
  "KVStatusBar.EnteringTheModeRegistersTheIconAndHidesTheWindowsAndActivateShowsTheSiteInThePopOver"
  "KVStatusBar.TheGripResizesThePopOverAndTheBadgeRedrawsTheIcon")
set_tests_properties(${serialTests} PROPERTIES RUN_SERIAL TRUE)
