"""How tests read a refusal: its designed text first, then, after "; ", the hint on how to fix it."""


def shows_designed_text(shown, designed):
    return shown == designed or shown.startswith(designed + "; ")
