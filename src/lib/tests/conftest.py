"""The window cases' shared fixture: each case runs on its own HOME and XDG folders. A module
that defines its own `home` (the headless suites) keeps it."""

from window_driver import home  # noqa: F401
