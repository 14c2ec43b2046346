"""The phone's companion app as a web service on 127.0.0.1, for the tests
and the simulated phone: a contact store with groups, group mappings and
sync-control records, served the way Cirrowisp calls it (a POST of
"<Service>/<Operation>" with plain arguments in the query and a record as
the XML body; the answer is the result record as XML: an operation that
stores something answers with what it stored).

It binds the port given as the first argument (0: one the system picks),
prints {"port": N} on a line of standard output and serves until killed.
POST /_control/fault?operation=X&kind=K makes the next call of X answer with
500, close the connection in the middle of its body ("close"), answer too
late ("timeout": an empty 200 after 3 s), answer an empty 200 at once
("empty"), send broken XML ("malformed") or an endless body ("huge": 80 MiB
without a length), or carry the call out and answer its record without
its content ("unconfirmed": the stored contact without its id, a version
without its number, no pairing named) or wait until the phone is pulled
out ("hold"), or answer with the ids of its record shifted ("shifted", by
one or by &by=N) or made to look like another phone's ("foreign"); with
&after=N the N calls of X before it still succeed;
POST /_control/held answers how many calls wait now as JSON {"held": n};
POST /_control/away pulls the phone out: from then on every call, and
every call that waits, has its connection closed without an answer, as
a phone's network that goes with its cable; POST /_control/back plugs it
in again;
POST /_control/apk?versionCode=N sets the app's version code;
POST /_control/renamegroup?id=G&title=T renames a group as the phone's user
does; POST /_control/addcontact?name=N&phone=P adds a contact as the phone's
user does, or, with a JSON body, the contact that body holds (each data kind
by its element name: an object of its fields, such as "structuredName", or
a list of such objects, such as "phones"; values as the records write them,
a photo's bytes in base64), answering {"lid": N}; POST
/_control/contact?lid=N answers that stored contact in the same JSON form;
POST /_control/removenumber?lid=N&number=X deletes that number of the
contact as the phone's user does, POST
/_control/addnumber?lid=N&number=X&type=T&label=L adds one (the label is
the number's own, as for a number of the type 0, "custom");
POST /_control/contacts answers the stored contacts as JSON
([{"lid", "name", "phone", "deleted"}], by lID); POST /_control/state answers
the contacts, groups and mappings stored as one text, POST
/_control/pairings the pairings. A removed contact stays listed as deleted with a new version, as the
phone's contact store keeps it until the next sync."""

import http.server
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

NS = "urn:corvana:lumbrel:services"
ET.register_namespace("", NS)
ACCOUNT_TYPE = "com.corvana.pc"


def q(name):
    return "{%s}%s" % (NS, name)


def local(tag):
    return tag.split("}", 1)[-1]


def child(parent, name):
    for element in parent:
        if local(element.tag) == name:
            return element
    return None


def text_of(parent, name, default=""):
    element = child(parent, name) if parent is not None else None
    return element.text or "" if element is not None else default


def put(parent, name, value):
    element = child(parent, name)
    if element is None:
        element = ET.SubElement(parent, q(name))
    element.text = str(value)
    return element


def document(root):
    return ET.tostring(root, encoding="utf-8", xml_declaration=True)


def text_record(name, value):
    root = ET.Element(q(name))
    root.text = str(value)
    return document(root)


def renamed(element, name):
    copy = ET.Element(q(name))
    for part in element:
        copy.append(part)
    return copy


class Store:
    def __init__(self):
        self.lock = threading.Lock()
        self.contacts = {}  # lid -> PSRawContact element
        self.groups = {}  # id -> PSContactGroup element
        self.mappings = {}  # id -> name
        self.control = []  # dicts of the six sync-control members
        self.next_id = 1
        self.faults = {}
        self.version_code = 18
        self.away = threading.Event()
        self.held = 0

    def new_id(self):
        value = self.next_id
        self.next_id += 1
        return value


STORE = Store()
CONTROL_FIELDS = ("localEntryID", "remoteEntryID", "localVersionW", "localVersionR",
                  "remoteVersionR", "remoteVersionW")


def metadata_of(contact):
    metadata = child(contact, "metadata")
    if metadata is None:
        metadata = ET.SubElement(contact, q("metadata"))
    return metadata


def metadata_list(lids):
    root = ET.Element(q("RawContactsMetaData"))
    for lid in lids:
        root.append(renamed(metadata_of(STORE.contacts[lid]), "contactsMetaData"))
    return document(root)


def id_list(ids):
    root = ET.Element(q("LongIDs"))
    for value in ids:
        put(ET.SubElement(root, q("MyIDLong")), "longValue", value)
    return document(root)


def control_items(body):
    root = ET.fromstring(body)
    return [{f: text_of(item, f) for f in CONTROL_FIELDS} for item in root]


def control_list(items):
    root = ET.Element(q("SyncControlItems"))
    for item in items:
        element = ET.SubElement(root, q("syncControlItem"))
        for field in CONTROL_FIELDS:
            put(element, field, item[field])
    return document(root)


def control_ids(keys):
    root = ET.Element(q("controlIDs"))
    for local_id, remote_id in keys:
        element = ET.SubElement(root, q("ControlID"))
        put(element, "localEntryID", local_id)
        put(element, "remoteEntryID", remote_id)
    return document(root)


# The elements of an answer that hold an id the phone gives, and those that
# hold a PC entry id of a pairing.
PHONE_IDS = ("lID", "localEntryID", "longValue", "id", "lGroupRowID", "NewMappingId")
PC_IDS = ("remoteEntryID",)


def misnamed(answer, kind, by):
    """The answer with its ids naming other records than its own."""
    root = ET.fromstring(answer)
    for element in root.iter():
        tag = local(element.tag)
        if tag in PHONE_IDS and element.text:
            element.text = str(int(element.text) + (by if kind == "shifted" else 1000000))
        elif tag in PC_IDS and kind == "foreign" and element.text:
            element.text += "-foreign"
    return document(root)


def stored_state():
    """The contacts, groups and mappings the phone holds, in a stable order."""
    s = STORE
    parts = [document(s.contacts[lid]) for lid in sorted(s.contacts)]
    parts += [document(s.groups[gid]) for gid in sorted(s.groups)]
    parts += [("%s=%s" % (mid, s.mappings[mid])).encode() for mid in sorted(s.mappings)]
    return b"\n".join(parts)


def stripped(answer):
    """The answer's record without its content: it confirms nothing."""
    root = ET.fromstring(answer)
    return document(ET.Element(root.tag))


def user_contact(name, phone):
    """A contact as the phone's own contacts app stores it."""
    contact = ET.Element(q("PSRawContact"))
    structured = ET.SubElement(contact, q("structuredName"))
    put(structured, "sDisplayName", name)
    put(structured, "sGivenName", name)
    if phone:
        number = ET.SubElement(ET.SubElement(contact, q("phones")), q("PSPhone"))
        put(number, "iType", 2)
        put(number, "sNumber", phone)
    # Stored as the service stores a contact the PC adds.
    stored = operation("ContactsService/AddRawContact", {}, document(contact))
    return int(text_of(ET.fromstring(stored), "lID"))


# The lists of a contact by their element names, with their items' names.
LIST_ITEMS = {"emails": "PSEmail", "events": "PSEvent", "groupMemberships": "PSGroupMembership",
              "ims": "PSIm", "notes": "PSNote", "organizations": "PSOrganization",
              "phones": "PSPhone", "relations": "PSRelation",
              "structuredPostals": "PSStructuredPostal", "websites": "PSWebsite"}


def contact_from_json(data):
    """A contact as the phone's own contacts app stores it, from its fields."""
    contact = ET.Element(q("PSRawContact"))
    for name, value in data.items():
        element = ET.SubElement(contact, q(name))
        for item in value if isinstance(value, list) else [value]:
            target = ET.SubElement(element, q(LIST_ITEMS[name])) if isinstance(value, list) \
                else element
            for field, text in item.items():
                put(target, field, text)
    return contact


def fields_of(element):
    return {local(field.tag): field.text or "" for field in element}


def contact_to_json(contact):
    return {local(element.tag): [fields_of(item) for item in element]
            if local(element.tag) in LIST_ITEMS else fields_of(element) for element in contact}


def contacts_listing():
    listing = []
    for lid, contact in sorted(STORE.contacts.items()):
        phones = child(contact, "phones")
        first = phones[0] if phones is not None and len(phones) else None
        listing.append({"lid": lid,
                        "name": text_of(child(contact, "structuredName"), "sDisplayName"),
                        "phone": text_of(first, "sNumber"),
                        "deleted": int(text_of(metadata_of(contact), "iDeleted", "0") or 0)})
    return json.dumps(listing).encode()


def operation(name, args, body):
    """The answer's body, or None for 404."""
    s = STORE
    if name == "PlatformService/GetApkVersion":
        root = ET.Element(q("PSApkInfo"))
        put(root, "android.package", "com.corvana.companion")
        if s.version_code is not None:
            put(root, "android.versionCode", s.version_code)
        return document(root)
    if name == "ContactsService/GetSyncAccountType":
        return text_record("syncAccountType", ACCOUNT_TYPE)
    if name == "ContactsService/PrepareForSyncing":
        return text_record("preparationResult", "ok")
    if name == "ContactsService/GetSyncControl":
        return control_list(s.control)
    # The sync-control operations answer with what the phone now holds of
    # the records sent: the pairings stored, or the pairs no longer held.
    if name == "ContactsService/AddSyncControl":
        items = control_items(body)
        s.control.extend(items)
        return control_list(items)
    if name == "ContactsService/UpdateSyncControl":
        items = control_items(body)
        for item in items:
            key = (item["localEntryID"], item["remoteEntryID"])
            s.control = [c for c in s.control if (c["localEntryID"], c["remoteEntryID"]) != key]
            s.control.append(item)
        return control_list(items)
    if name == "ContactsService/DeleteSyncControl":
        keys = [(i["localEntryID"], i["remoteEntryID"]) for i in control_items(body)]
        s.control = [c for c in s.control
                     if (c["localEntryID"], c["remoteEntryID"]) not in set(keys)]
        return control_ids(keys)
    if name == "ContactsService/GetMetaDataOfRawContacts":
        return metadata_list(sorted(s.contacts))
    if name == "ContactsService/AddRawContact":
        contact = ET.fromstring(body)
        lid = s.new_id()
        metadata = metadata_of(contact)
        put(metadata, "lID", lid)
        put(metadata, "iVersion", 1)
        put(metadata, "iDeleted", 0)
        s.contacts[lid] = contact
        root = ET.Element(q("PSRawContactMetaData"))
        put(root, "lID", lid)
        put(root, "iVersion", 1)
        return document(root)
    if name == "ContactsService/UpdateRawContact":
        contact = ET.fromstring(body)
        metadata = metadata_of(contact)
        lid = int(text_of(metadata, "lID", "0") or 0)
        if lid not in s.contacts:
            return None
        version = int(text_of(metadata_of(s.contacts[lid]), "iVersion", "0")) + 1
        put(metadata, "iVersion", version)
        put(metadata, "iDeleted", 0)
        s.contacts[lid] = contact
        return text_record("lastVersionOfContact", version)
    if name == "ContactsService/GetRawContact":
        contact = s.contacts.get(int(args.get("lid", "0")))
        return document(contact) if contact is not None else None
    if name == "ContactsService/RemoveRawContact":
        contact = s.contacts.get(int(args.get("lid", "0")))
        if contact is None:
            return None
        metadata = metadata_of(contact)
        put(metadata, "iDeleted", 1)
        put(metadata, "iVersion", int(text_of(metadata, "iVersion", "0") or 0) + 1)
        return text_record("removeRawContactRetval", 1)
    if name == "ContactsService/AddContactGroup":
        group = ET.fromstring(body)
        gid = s.new_id()
        put(group, "lID", gid)
        s.groups[gid] = group
        return document(group)
    if name == "ContactsService/GetContactGroup":
        group = s.groups.get(int(args.get("id", "0")))
        return document(group) if group is not None else None
    if name == "ContactsService/RemoveContactGroup":
        if s.groups.pop(int(args.get("id", "0")), None) is None:
            return None
        return text_record("lastVersionOfContactGroup", 1)
    if name == "ContactsService/GetAllContactGroupIDs":
        return id_list(sorted(s.groups))
    if name == "ContactsService/GetRawContactMetaDatasInGroup":
        gid = args.get("id", "")
        members = []
        for lid, contact in sorted(s.contacts.items()):
            memberships = child(contact, "groupMemberships")
            if memberships is not None and any(
                    text_of(m, "lGroupRowID") == gid for m in memberships):
                members.append(lid)
        return metadata_list(members)
    if name == "ContactsService/CreateMapping":
        mid = s.new_id()
        s.mappings[mid] = args.get("name", "")
        return text_record("NewMappingId", mid)
    if name == "ContactsService/GetAllMapping":
        return id_list(sorted(s.mappings))
    if name == "ContactsService/GetMapping":
        mid = int(args.get("id", "0"))
        if mid not in s.mappings:
            return None
        root = ET.Element(q("GroupInfo"))
        ET.SubElement(root, q("pairs"))
        put(root, "name", s.mappings[mid])
        put(root, "id", mid)
        return document(root)
    if name == "ContactsService/RemoveMapping":
        if s.mappings.pop(int(args.get("id", "0")), None) is None:
            return None
        return text_record("RemoveMappingResult", 1)
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def unanswered(self):
        self.close_connection = True

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        args = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        body = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
        name = url.path.lstrip("/")
        if name in ("_control/away", "_control/back"):
            (STORE.away.set if name == "_control/away" else STORE.away.clear)()
            return self.answer(200)
        if name == "_control/held":
            with STORE.lock:
                return self.answer(200, json.dumps({"held": STORE.held}).encode())
        if STORE.away.is_set() and not name.startswith("_control/"):
            return self.unanswered()
        if name == "_control/fault":
            with STORE.lock:
                STORE.faults[args["operation"]] = [args["kind"], int(args.get("after", "0")),
                                                   int(args.get("by", "1"))]
            return self.answer(200)
        if name == "_control/renamegroup":
            with STORE.lock:
                group = STORE.groups.get(int(args.get("id", "0")))
                if group is not None:
                    put(group, "sTitle", args.get("title", ""))
            return self.answer(200 if group is not None else 404)
        if name == "_control/addcontact":
            with STORE.lock:
                if body:
                    stored = operation("ContactsService/AddRawContact", {},
                                       document(contact_from_json(json.loads(body))))
                    lid = int(text_of(ET.fromstring(stored), "lID"))
                else:
                    lid = user_contact(args.get("name", ""), args.get("phone", ""))
            return self.answer(200, json.dumps({"lid": lid}).encode())
        if name == "_control/contact":
            with STORE.lock:
                contact = STORE.contacts.get(int(args.get("lid", "0")))
                found = json.dumps(contact_to_json(contact)).encode() if contact is not None \
                    else None
            return self.answer(200, found) if found else self.answer(404)
        if name == "_control/removenumber":
            with STORE.lock:
                contact = STORE.contacts.get(int(args.get("lid", "0")))
                phones = child(contact, "phones") if contact is not None else None
                gone = [p for p in phones if text_of(p, "sNumber") == args.get("number")] \
                    if phones is not None else []
                for number in gone:
                    phones.remove(number)
                if gone:
                    metadata = metadata_of(contact)
                    put(metadata, "iVersion", int(text_of(metadata, "iVersion", "0") or 0) + 1)
            return self.answer(200 if gone else 404)
        if name == "_control/addnumber":
            with STORE.lock:
                contact = STORE.contacts.get(int(args.get("lid", "0")))
                if contact is not None:
                    phones = child(contact, "phones")
                    if phones is None:
                        phones = ET.SubElement(contact, q("phones"))
                    number = ET.SubElement(phones, q("PSPhone"))
                    put(number, "iType", args.get("type", "2"))
                    if args.get("label"):
                        put(number, "sLabel", args["label"])
                    put(number, "sNumber", args.get("number", ""))
                    metadata = metadata_of(contact)
                    put(metadata, "iVersion", int(text_of(metadata, "iVersion", "0") or 0) + 1)
            return self.answer(200 if contact is not None else 404)
        if name == "_control/contacts":
            with STORE.lock:
                listing = contacts_listing()
            return self.answer(200, listing)
        if name in ("_control/state", "_control/pairings"):
            with STORE.lock:
                state = stored_state() if name == "_control/state" else control_list(STORE.control)
            return self.answer(200, state)
        if name == "_control/apk":
            with STORE.lock:
                code = args.get("versionCode", "")
                STORE.version_code = int(code) if code else None
            return self.answer(200)
        with STORE.lock:
            fault = None
            by = 1
            armed = STORE.faults.get(name.split("/", 1)[-1])
            if armed is not None:
                if armed[1] > 0:
                    armed[1] -= 1
                else:
                    fault, _, by = STORE.faults.pop(name.split("/", 1)[-1])
            if fault in (None, "unconfirmed", "shifted", "foreign"):
                try:
                    result = operation(name, args, body)
                except ET.ParseError:
                    return self.answer(400)
        if fault == "hold":
            with STORE.lock:
                STORE.held += 1
            STORE.away.wait()
            with STORE.lock:
                STORE.held -= 1
            return self.unanswered()
        if fault == "500":
            return self.answer(500, b"<error/>")
        if fault == "timeout":
            time.sleep(3)
            return self.answer(200)
        if fault == "empty":
            return self.answer(200)
        if fault == "unconfirmed" and result:
            return self.answer(200, stripped(result))
        if fault in ("shifted", "foreign") and result:
            return self.answer(200, misnamed(result, fault, by))
        if fault == "huge":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.end_headers()
            self.close_connection = True
            chunk = b"<a>" + b" " * (1024 * 1024 - 3)
            try:
                for _ in range(80):
                    self.wfile.write(chunk)
            except OSError:
                pass  # the client stopped reading
            return
        if fault == "malformed":
            return self.answer(200, b"<?xml version='1.0'?><PSRawContact><metadata>")
        if fault == "close":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"<?xml version='1.0' encoding='utf-8'?><Ps")
            self.wfile.flush()
            self.close_connection = True
            return
        if result is None:
            return self.answer(404)
        return self.answer(200, result)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def watch_parent(parent):
    # A test that dies without stopping the service takes it along.
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    server = Server(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0), Handler)
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
