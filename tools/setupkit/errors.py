"""The one error of the tool: what it refuses, told in one line."""


class Refused(Exception):
    """A payload, launcher, profile or installer the launcher could not use."""
