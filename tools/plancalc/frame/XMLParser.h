#pragma once

#include <memory>
#include <string>
#include "plancalc/frame/MessageError.h"

// Reader of one XML file, parsed whole on construction. Offers a cursor (a
// stack of nodes from the document node down to the current element) and
// direct look-ups of the n-th element of a name and its descendants.
//
// Every document is parsed with external entities refused, an external DTD
// subset ignored and namespace processing off (no format read here uses
// namespaces). What a file can cost is bounded, each bound with its own
// message: only regular files of at most MAX_DOCUMENT_BYTES are read;
// elements nest at most MAX_DEPTH deep and carry at most MAX_ATTRIBUTES
// attributes; the tree holds at most MAX_NODES nodes and
// MAX_TEXT_CHARACTERS characters of text and attribute values; and entity
// expansion adds at most ENTITY_EXPANSION_LIMIT times MAX_ENTITY_LENGTH
// characters (expansions times the longest entity text).
class XMLParser {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    // Upper bound of entity expansions within one document.
    static const unsigned ENTITY_EXPANSION_LIMIT;
    // Bounds of one document; real settings, dictionaries and exports stay far below.
    static const unsigned long long MAX_DOCUMENT_BYTES;
    static const unsigned MAX_DEPTH;
    static const unsigned MAX_ATTRIBUTES;
    static const unsigned long long MAX_NODES;
    static const unsigned long long MAX_TEXT_CHARACTERS;
    static const unsigned long long MAX_ENTITY_LENGTH;

    explicit XMLParser(const std::string& fileName);
    virtual ~XMLParser();

    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    bool selectTag(const std::string& tag);
    bool moveToChild(const std::string& name);
    bool moveToNthChild(const std::string& name, unsigned n);
    bool moveToNextSibling();
    bool moveToParent();

    std::string getName() const;
    std::string getValue() const;
    std::string getAttribute(const std::string& name) const;
    std::string getTagValue(const std::string& tag);
    std::string getMandatoryTagValue(const std::string& tag);
    std::string getRootName() const;

    std::string getChildAttribute(const std::string& parentTag, int parentIndex,
                                  const std::string& childTag, int childIndex,
                                  const std::string& attribute) const;
    int countChildren(const std::string& parentTag, int parentIndex,
                      const std::string& childTag) const;
    std::string getChildText(const std::string& parentTag, int parentIndex,
                             const std::string& childTag, int childIndex) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
