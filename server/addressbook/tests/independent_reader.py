#!/usr/bin/python3
"""The address books as programs other than the suite see them, for the tests.

  vobject-read FOLDER            every card of a vCard folder, read with vobject
  vobject-write FILE JSON        writes one card made with vobject from a JSON object
  vobject-set-note FOLDER NAME TEXT  gives the card of that name the note, as an editor does
  eds-read                       every contact of the service's default book (GObject introspection)
  eds-add VCARD-FILE             adds the card to the default book; prints its UID
  eds-remove UID                 removes one contact
  eds-clear                      removes every contact of the default book
  eds-set-note NAME TEXT         gives the contact of that name the note, as Evolution does
  eds-fill COUNT                 adds COUNT contacts in ten categories (for the benchmark)

Readers print a JSON list: one object per card with its properties, each a
list of {"value": ..., "params": {...}, "group": ...} (a photo's value is its
bytes in base64, whether embedded or named by a file URI; the group is ""
for a line of none).
"""

import base64
import json
import os
import sys
import urllib.parse


def card_to_json(card):
    out = {}
    for name, lines in card.contents.items():
        items = []
        for line in lines:
            value = line.value
            if name == "photo":
                if isinstance(value, bytes):
                    value = base64.b64encode(value).decode()
                elif isinstance(value, str) and value.startswith("file://"):
                    with open(urllib.parse.unquote(value[7:]), "rb") as f:
                        value = base64.b64encode(f.read()).decode()
            elif name == "n":
                value = [value.family, value.given, value.additional, value.prefix, value.suffix]
            elif name == "adr":
                value = [value.box, value.extended, value.street, value.city, value.region, value.code,
                         value.country]
            elif not isinstance(value, (str, list)):
                value = str(value)
            items.append({"value": value, "params": {k: v for k, v in line.params.items()},
                          "group": line.group or ""})
        out[name] = items
    return out


def vobject_read(folder):
    import vobject
    cards = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".vcf"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            try:
                card = vobject.readOne(f.read())
            except Exception:
                continue
        entry = card_to_json(card)
        entry["_file"] = name
        cards.append(entry)
    print(json.dumps(cards))


def vobject_write(path, spec):
    import vobject
    card = vobject.vCard()
    data = json.loads(spec)
    for name, lines in data.items():
        for line in lines:
            item = card.add(name)
            value = line["value"]
            if name == "n":
                value = vobject.vcard.Name(family=value[0], given=value[1], additional=value[2],
                                           prefix=value[3], suffix=value[4])
            elif name == "adr":
                value = vobject.vcard.Address(box=value[0], extended=value[1], street=value[2], city=value[3],
                                              region=value[4], code=value[5], country=value[6])
            elif name == "photo":
                value = base64.b64decode(value)
            elif name == "categories":
                value = list(value)
            item.value = value
            for key, values in line.get("params", {}).items():
                item.params[key] = values
    with open(path, "w", encoding="utf-8") as f:
        f.write(card.serialize())


def vobject_set_note(folder, name, text):
    import vobject
    for file in sorted(os.listdir(folder)):
        path = os.path.join(folder, file)
        if not file.endswith(".vcf"):
            continue
        with open(path, encoding="utf-8") as f:
            card = vobject.readOne(f.read())
        if card.fn.value != name:
            continue
        if "note" not in card.contents:
            card.add("note")
        card.note.value = text
        with open(path, "w", encoding="utf-8") as f:
            f.write(card.serialize())
        return
    sys.exit("no card named " + name)


def eds_modules():
    # The versions are named before the first import of any of them.
    import gi
    gi.require_version("EDataServer", "1.2")
    gi.require_version("EBook", "1.2")
    gi.require_version("EBookContacts", "1.2")
    from gi.repository import EBook, EBookContacts, EDataServer
    return EBook, EBookContacts, EDataServer


def eds_client():
    EBook, _, EDataServer = eds_modules()
    registry = EDataServer.SourceRegistry.new_sync(None)
    source = registry.ref_default_address_book()
    return EBook.BookClient.connect_sync(source, 1, None)


ALL = '(contains "x-evolution-any-field" "")'


def eds_read():
    import vobject
    EBookContacts = eds_modules()[1]
    client = eds_client()
    ok, contacts = client.get_contacts_sync(ALL, None)
    cards = []
    for contact in contacts:
        text = contact.to_string(EBookContacts.VCardFormat(1))
        cards.append(card_to_json(vobject.readOne(text)))
    print(json.dumps(cards))


def eds_add(path):
    EBookContacts = eds_modules()[1]
    client = eds_client()
    with open(path, encoding="utf-8") as f:
        contact = EBookContacts.Contact.new_from_vcard(f.read())
    ok, uid = client.add_contact_sync(contact, 0, None)
    print(uid)


def eds_remove(uid):
    eds_client().remove_contact_by_uid_sync(uid, 0, None)


def eds_clear():
    client = eds_client()
    ok, uids = client.get_contacts_uids_sync(ALL, None)
    if uids:
        client.remove_contacts_sync(uids, 0, None)


def eds_set_note(name, text):
    client = eds_client()
    ok, contacts = client.get_contacts_sync(ALL, None)
    for contact in contacts:
        if contact.get_property("full-name") == name:
            contact.set_property("note", text)
            client.modify_contact_sync(contact, 0, None)
            return
    sys.exit("no contact named " + name)


def eds_fill(count):
    EBookContacts = eds_modules()[1]
    client = eds_client()
    contacts = []
    for i in range(int(count)):
        contacts.append(EBookContacts.Contact.new_from_vcard(
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-%d\r\nFN:Name %d\r\nN:Family %d;Given;;;\r\n"
            "TEL;TYPE=CELL:+49 170 %d\r\nEMAIL;TYPE=INTERNET:n%d@example.com\r\n"
            "CATEGORIES:Group %d\r\nEND:VCARD\r\n" % (i, i, i, i, i, i % 10)))
        if len(contacts) == 1000:
            client.add_contacts_sync(contacts, 0, None)
            contacts = []
    if contacts:
        client.add_contacts_sync(contacts, 0, None)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    {"vobject-read": vobject_read, "vobject-write": vobject_write, "vobject-set-note": vobject_set_note,
     "eds-read": eds_read, "eds-add": eds_add, "eds-remove": eds_remove, "eds-clear": eds_clear,
     "eds-set-note": eds_set_note, "eds-fill": eds_fill}[command](*args)


if __name__ == "__main__":
    main()
