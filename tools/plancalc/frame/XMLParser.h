#pragma once

#include <memory>
#include <string>
#include "plancalc/frame/MessageError.h"

// Reader of one XML file, parsed whole on construction. Offers a cursor (a
// stack of nodes from the document node down to the current element) and
// direct look-ups of the n-th element of a name and its descendants.
//
// Every document is parsed with external entities refused, an external DTD
// subset ignored and entity expansion limited, so a file can neither make
// the reader fetch another resource nor expand without bound.
class XMLParser {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    // Upper bound of entity expansions within one document.
    static const unsigned ENTITY_EXPANSION_LIMIT;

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
