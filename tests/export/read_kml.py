"""Reads a KML file with a strict XML parser (xml.etree over expat, which
refuses malformed UTF-8, characters XML 1.0 does not allow, undefined entities
and unbalanced tags) and prints what it holds as one JSON document:

    {"root": tag, "document": [child tags], "name": text,
     "placemarks": [{"children": [tags], "name": text, "description": text,
                     "data": [[name, value], ...], "coordinates": text or null}]}

Tags are given without the KML namespace; an element in any other namespace
keeps its {namespace}. Exits with status 1 and the parser's message when the
file does not parse.
"""
import json
import sys
import xml.etree.ElementTree as ElementTree

KML = "{http://www.opengis.net/kml/2.2}"


def tag(element):
    return element.tag[len(KML):] if element.tag.startswith(KML) else element.tag


def text(element):
    return None if element is None else (element.text or "")


def main(path):
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        print(error)
        return 1
    document = root.find(KML + "Document")
    result = {"root": tag(root), "document": [], "name": None, "placemarks": []}
    if document is not None:
        result["document"] = [tag(child) for child in document]
        result["name"] = text(document.find(KML + "name"))
        for placemark in document.findall(KML + "Placemark"):
            data = [[item.get("name"), text(item.find(KML + "value"))]
                    for item in placemark.findall(KML + "ExtendedData/" + KML + "Data")]
            result["placemarks"].append({
                "children": [tag(child) for child in placemark],
                "name": text(placemark.find(KML + "name")),
                "description": text(placemark.find(KML + "description")),
                "data": data,
                "coordinates": text(placemark.find(KML + "Point/" + KML + "coordinates")),
            })
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
