#!/usr/bin/env python3
"""Writes the OCR training text: role-play chat lines in Russian and Latin script, mixed the way
players write them (names, ranks, actions, out-of-character remarks, numbers, coordinates).
Deterministic (fixed seed), so the language data built from it is reproducible."""
import random
import sys

rng = random.Random(20261221)

names = ["Steve", "Alex", "Mira_07", "Torvald", "xXRavenXx", "Lisa", "Bjorn", "Quentin", "Zed",
         "Yara", "Kolya", "Vasya_Pro", "Gleb", "Fjodor", "Jack99", "Wendy", "Hugo", "Ivy",
         "Олег", "Ярослав", "Щукин", "Фёдор", "Эльза", "Жанна", "Цезарь", "Юлия", "Чарли",
         "Шура", "Ёжик", "Зоя", "Игнат", "Хельга", "Дарья", "Богдан", "Гриша", "Пётр"]
ranks = ["[Admin]", "[Мэр]", "[Стража]", "[VIP]", "[Торговец]", "[Helper]", "[Житель]", "[GM]",
         "[Кузнец]", "[Quest]", "<Гильдия>", "{Клан}"]
ru_words = ("привет как дела сегодня вечером встречаемся у таверны возьми меч щит и зелье "
            "где живёт кузнец мне нужна руда железо золото алмазы изумруды обсидиан "
            "пошли в шахту быстрее осторожно там зомби скелеты пауки крипер взорвался "
            "спасибо пожалуйста хорошо ладно ещё подожди минуту сейчас приду объявление "
            "съешь же этих мягких французских булок да выпей чаю широкая электрификация "
            "южных губерний даст мощный толчок подъёму сельского хозяйства щётка ёлка "
            "цветы чёрный жёлтый фиолетовый эхо юг ящик хлеб фьорд подъезд объём вьюга "
            "царь шкаф щука жук зима холод буря гроза река мост башня замок деревня").split()
en_words = ("hello there how are you doing today meet me at the tavern bring your sword "
            "the quick brown fox jumps over the lazy dog pack my box with five dozen liquor jugs "
            "zombie skeleton creeper village quest gold iron diamond emerald obsidian "
            "trade sell buy cheap price level guild raid boss loot xp jump wizard quiz "
            "yes no ok thanks sorry wait brb afk gg lol wow").split()
actions_ru = ["*кивает*", "*пожимает плечами*", "*смеётся*", "*достаёт меч*", "*уходит*",
              "*шепчет*", "*вздыхает*", "*чешет затылок*"]
actions_en = ["*nods*", "*waves*", "*laughs*", "*draws a sword*", "*sighs*", "*grins*"]
punct_end = [".", "!", "?", "...", "?!", "", "", ")", " :)", " :D", " ;)", " xD"]
extras = ["((ooc: сорри, лагает))", "((brb 5 min))", "(10/10)", "#1", "@Steve", "100%",
          "x: 120 y: 64 z: -350", "3+4=7", "2*2", "50/50", "~30", "1-2", "q_q", "^_^", "<3",
          "\"цитата\"", "'quote'", "$5", "&", "№7", "1.5k", "12:45", "0-0", "07.03", "№ 9"]


def word(lang):
    w = rng.choice(ru_words if lang == "ru" else en_words)
    r = rng.random()
    if r < 0.12:
        w = w.capitalize()
    elif r < 0.16:
        w = w.upper()
    return w


def sentence():
    lang = rng.choice(["ru", "ru", "en"])
    words = []
    for _ in range(rng.randint(3, 9)):
        if rng.random() < 0.1:
            words.append(word("en" if lang == "ru" else "ru"))
        elif rng.random() < 0.08:
            words.append(str(rng.randint(0, 9999)))
        else:
            words.append(word(lang))
        if rng.random() < 0.1:
            words[-1] += rng.choice([",", ",", ";", ":", "-"])
    s = " ".join(words)
    s = s[0].upper() + s[1:]
    return s + rng.choice(punct_end)


def line():
    parts = []
    if rng.random() < 0.4:
        parts.append(rng.choice(ranks))
    name = rng.choice(names)
    sep = rng.choice([": ", ": ", ": ", " » ", " > ", "; "])
    head = " ".join(parts + [name])
    body = sentence()
    r = rng.random()
    if r < 0.15:
        body += " " + rng.choice(actions_ru + actions_en)
    elif r < 0.3:
        body += " " + rng.choice(extras)
    elif r < 0.36:
        return rng.choice(actions_ru + actions_en) + " " + body
    return head + sep + body


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    lines = [line() for _ in range(count)]
    # Every letter in both cases, each digit and sign at least a few times, in plain rows too.
    alphabets = ["АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                 "0123456789 O0o 1lI| .,:;!?-_()[]{}<>\"'/\\*+=#@%&$^~№"]
    for _ in range(6):
        for a in alphabets:
            chunks, i = [], 0
            while i < len(a):
                n = rng.randint(3, 7)
                chunks.append(a[i:i + n])
                i += n
            lines.append(" ".join(chunks))
    rng.shuffle(lines)
    sys.stdout.write("\n".join(lines) + "\n")


main()
