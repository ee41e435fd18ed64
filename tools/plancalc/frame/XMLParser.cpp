/*
 * Reads an XML file into a Xerces DOM tree under fixed bounds and answers queries on it. The
 * constructor first checks the file's type and size, then Impl::parse runs the bounded parser and
 * returns any failure as text, which is thrown once the tree and the library have been released.
 * Queries take two routes. selectTag and the move methods keep a path of nodes whose last entry is
 * current, which getName, getValue and getAttribute read; the methods that take a parent tag and
 * index search the whole tree and leave that path alone.
 */
#include "plancalc/frame/XMLParser.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <boost/filesystem/operations.hpp>

#include <climits>
#include <vector>

using namespace xercesc;

// Together with MAX_ENTITY_LENGTH this caps expanded entity text at 10000 * 1024 = 10240000
// characters, which is below MAX_TEXT_CHARACTERS.
const unsigned XMLParser::ENTITY_EXPANSION_LIMIT = 10000;
const unsigned long long XMLParser::MAX_DOCUMENT_BYTES = 16ull << 20;
const unsigned XMLParser::MAX_DEPTH = 256;
const unsigned XMLParser::MAX_ATTRIBUTES = 256;
// One total for the whole document. Attributes count as well, so an element with three of them
// takes four.
const unsigned long long XMLParser::MAX_NODES = 500000;
// Counts XMLCh units, not bytes: these are UTF-16, so a character beyond the basic plane counts as
// two. Attribute values, comments and processing instruction data count too.
const unsigned long long XMLParser::MAX_TEXT_CHARACTERS = 16ull << 20;
const unsigned long long XMLParser::MAX_ENTITY_LENGTH = 1024;

namespace {

// Texts cross the interface in the local code page: the system's ANSI code
// page on Windows, UTF-8 elsewhere.
std::string toLocal(const XMLCh* text) {
    if (text == nullptr)
        return std::string();
#ifdef _WIN32
    // transcode allocates the buffer with the library's memory manager, so it has to go back
    // through XMLString::release after the copy.
    char* local = XMLString::transcode(text);
    std::string result(local != nullptr ? local : "");
    XMLString::release(&local);
    return result;
#else
    TranscodeToStr utf8(text, "UTF-8");
    return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
#endif
}

// Holds the library's wide form of a local string while a call needs it. The pointer from get()
// ends with the object, and copying is disabled because two owners would release the same buffer
// twice.
class XString {
public:
    explicit XString(const std::string& text) {
#ifdef _WIN32
        text_ = XMLString::transcode(text.c_str());
#else
        TranscodeFromStr wide(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "UTF-8");
        text_ = wide.adopt();
        if (text_ == nullptr)
            text_ = XMLString::replicate(XMLUni::fgZeroLenString);
#endif
    }
    ~XString() {
        XMLString::release(&text_);
    }
    XString(const XString&) = delete;
    XString& operator=(const XString&) = delete;
    const XMLCh* get() const {
        return text_;
    }

private:
    XMLCh* text_ = nullptr;
};

// Refuses every external entity. The external DTD subset named by the
// document type declaration is answered with empty content instead, so such
// documents still read but nothing outside the file is ever opened.
class RefusingResolver : public XMLEntityResolver {
public:
    // The throw passes up through the library to Impl::parse, which turns it into the message.
    // While no doctype identifier is noted, every request is refused. With plan.dtd noted, the
    // first request for plan.dtd gets one blank, and an entity that names plan.dtd later is
    // refused.
    InputSource* resolveEntity(XMLResourceIdentifier* resource) override {
        const XMLCh* systemId = resource->getSystemId();
        if (!doctypeSystemId.empty() && systemId != nullptr &&
            doctypeSystemId == std::basic_string<XMLCh>(systemId)) {
            doctypeSystemId.clear();  // served once: the subset itself
            // Static because MemBufInputSource keeps a pointer to the bytes and does not copy
            // them; the parser deletes the source object itself.
            static const XMLByte blank[1] = {' '};
            return new MemBufInputSource(blank, 1, "external DTD subset");
        }
        throw XMLParser::Error("External entity '" + toLocal(systemId) + "' refused");
    }

    std::basic_string<XMLCh> doctypeSystemId;
};

// Notes the system identifier of the external DTD subset for the resolver,
// and stops the parse as soon as the document passes one of the reader's
// bounds, before the tree grows further.
class HardenedDOMParser : public XercesDOMParser {
public:
    explicit HardenedDOMParser(RefusingResolver& resolver)
        : XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr),
          resolver_(resolver) {}

    void doctypeDecl(const DTDElementDecl& elemDecl, const XMLCh* const publicId,
                     const XMLCh* const systemId, const bool hasIntSubset,
                     const bool hasExtSubset) override {
        // Runs before the parser asks for the external subset, so the resolver already knows the
        // identifier when the request arrives.
        if (hasExtSubset && systemId != nullptr)
            resolver_.doctypeSystemId = systemId;
        XercesDOMParser::doctypeDecl(elemDecl, publicId, systemId, hasIntSubset, hasExtSubset);
    }

    // Each expansion adds at most the entity's own text, so the expansion
    // limit and this length bound the expanded size together.
    void entityDecl(const DTDEntityDecl& entity, const bool isPEDecl,
                    const bool isIgnored) override {
        if (entity.getValueLen() > XMLParser::MAX_ENTITY_LENGTH)
            throw XMLParser::Error("Entity '" + toLocal(entity.getName()) + "' is longer than " +
                                   std::to_string(XMLParser::MAX_ENTITY_LENGTH) + " characters");
        XercesDOMParser::entityDecl(entity, isPEDecl, isIgnored);
    }

    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                      const XMLCh* const elemPrefix, const RefVectorOf<XMLAttr>& attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override {
        // Depth counts the open elements, so siblings do not add up: level 256 passes and the
        // 257th throws.
        if (++depth_ > XMLParser::MAX_DEPTH)
            throw XMLParser::Error("XML elements nested deeper than " +
                                   std::to_string(XMLParser::MAX_DEPTH) + " levels");
        // The tree files attributes one by one in a list, at a cost that grows with the
        // square of their number.
        if (attrCount > XMLParser::MAX_ATTRIBUTES)
            throw XMLParser::Error("XML element with more than " +
                                   std::to_string(XMLParser::MAX_ATTRIBUTES) + " attributes");
        addNodes(1 + attrCount);
        for (XMLSize_t i = 0; i < attrCount; ++i)
            addText(XMLString::stringLen(attrList.elementAt(i)->getValue()));
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty,
                                      isRoot);
    }

    void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override {
        --depth_;
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

    void docCharacters(const XMLCh* const chars, const XMLSize_t length,
                       const bool cdataSection) override {
        addNodes(1);
        addText(length);
        XercesDOMParser::docCharacters(chars, length, cdataSection);
    }

    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length,
                             const bool cdataSection) override {
        addNodes(1);
        addText(length);
        XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
    }

    void docComment(const XMLCh* const comment) override {
        addNodes(1);
        addText(XMLString::stringLen(comment));
        XercesDOMParser::docComment(comment);
    }

    void docPI(const XMLCh* const target, const XMLCh* const data) override {
        addNodes(1);
        addText(XMLString::stringLen(data));
        XercesDOMParser::docPI(target, data);
    }

    // The tree keeps a node for each entity reference, with the expansion below it, so many
    // references to an empty entity also count.
    void startEntityReference(const XMLEntityDecl& entity) override {
        addNodes(1);
        XercesDOMParser::startEntityReference(entity);
    }

private:
    void addNodes(unsigned long long count) {
        nodes_ += count;
        if (nodes_ > XMLParser::MAX_NODES)
            throw XMLParser::Error("XML document holds more than " +
                                   std::to_string(XMLParser::MAX_NODES) + " nodes");
    }
    void addText(unsigned long long count) {
        text_ += count;
        if (text_ > XMLParser::MAX_TEXT_CHARACTERS)
            throw XMLParser::Error("XML document holds more than " +
                                   std::to_string(XMLParser::MAX_TEXT_CHARACTERS) +
                                   " characters of text");
    }

    RefusingResolver& resolver_;
    unsigned depth_ = 0;
    unsigned long long nodes_ = 0;
    unsigned long long text_ = 0;
};

// Text content of a node without recursion, so that deeply nested
// documents cannot exhaust the stack.
std::string textContent(const DOMNode* node) {
    std::string result;
    const DOMNode* current = node->getFirstChild();
    // Depth-first walk in document order. For a node holding "x", an element with "y", then "z",
    // it takes x, steps down for y, climbs back and moves on to z: "xyz".
    while (current != nullptr) {
        const short type = current->getNodeType();
        if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE)
            result += toLocal(current->getNodeValue());
        if (type != DOMNode::COMMENT_NODE && type != DOMNode::PROCESSING_INSTRUCTION_NODE &&
            current->getFirstChild() != nullptr) {
            current = current->getFirstChild();
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling. The stop at the starting node keeps
        // the walk from running on into that node's own siblings.
        while (current != node && current->getNextSibling() == nullptr)
            current = current->getParentNode();
        if (current == node)
            break;
        current = current->getNextSibling();
    }
    return result;
}

// Why the file is not read at all: it is no regular file (a FIFO would block
// the reader, a device never end) or larger than any document the reader
// takes. Empty otherwise; a missing file is left to the library, whose
// message names it.
std::string refusalOf(const std::string& fileName) {
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(fileName, error);
    if (error || !boost::filesystem::exists(status))
        return std::string();
    if (!boost::filesystem::is_regular_file(status))
        return "XML file '" + fileName + "' is not a regular file";
    const boost::uintmax_t size = boost::filesystem::file_size(fileName, error);
    // A file of exactly the limit is still read. If the size cannot be found, the parser gets to
    // try the file.
    if (!error && size > XMLParser::MAX_DOCUMENT_BYTES)
        return "XML file '" + fileName + "' is larger than " +
               std::to_string(XMLParser::MAX_DOCUMENT_BYTES) + " bytes";
    return std::string();
}

}  // namespace

struct XMLParser::Impl {
    std::string fileName;
    HandlerBase errorHandler;
    RefusingResolver resolver;
    SecurityManager security;
    // The path from the document node at the front to the current node at the back; empty when
    // there is no current node. The nodes belong to the parser's tree, so the entries are valid
    // only while that parser exists.
    std::vector<DOMNode*> stack;
    // Last, so that it goes before the handlers it refers to.
    std::unique_ptr<XercesDOMParser> parser;

    DOMDocument* document() const { return parser->getDocument(); }
    DOMElement* nthElement(const std::string& tag, int index) const;
    DOMElement* nthDescendant(const std::string& parentTag, int parentIndex,
                              const std::string& childTag, int childIndex) const;
    static void checkNames(const std::string& parentTag, const std::string& childTag);
    // The library's or the reader's message when the document cannot be read; empty
    // when it is ready.
    std::string parse(const std::string& name);
};

// Returns failures as text instead of throwing, because the constructor must release the parser
// and the library first. The text is copied while the library is still initialised, as its
// exceptions hold their messages in the library's memory.
std::string XMLParser::Impl::parse(const std::string& name) {
    std::string message;
    try {
        parser.reset(new HardenedDOMParser(resolver));
        XercesDOMParser& p = *parser;
        // With validation on, the library asks for the external DTD even though setLoadExternalDTD
        // is false below; the resolver's blank subset answers that request.
        p.setValidationScheme(XercesDOMParser::Val_Always);
        p.setDoNamespaces(false);
        // HandlerBase ignores warnings and validity errors, so a document without a DTD still
        // loads. It throws on fatal errors, such as text that is not well-formed, and the
        // SAXException handler below takes them.
        p.setErrorHandler(&errorHandler);
        p.setXMLEntityResolver(&resolver);
        p.setDisableDefaultEntityResolution(true);
        p.setLoadExternalDTD(false);
        p.setLoadSchema(false);
        p.setDoSchema(false);
        security.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT);
        p.setSecurityManager(&security);
        p.parse(name.c_str());
        if (document() == nullptr || document()->getDocumentElement() == nullptr)
            message = "Unknown XML error";
    } catch (const Error& e) {
        message = e.what();
    } catch (const XMLException& e) {
        message = toLocal(e.getMessage());
    } catch (const DOMException& e) {
        message = toLocal(e.getMessage());
    } catch (const SAXException& e) {
        message = toLocal(e.getMessage());
    } catch (...) {
        message = "Unknown XML error";
    }
    return message;
}

XMLParser::XMLParser(const std::string& fileName) : impl_(new Impl) {
    try {
        // Initialize and Terminate are counted by the library, so each successful Initialize needs
        // exactly one Terminate: from the destructor, or below when construction fails, since the
        // destructor does not run then.
        XMLPlatformUtils::Initialize();
    } catch (const XMLException&) {
        throw Error("Unable to initialize XML parser");
    }
    impl_->fileName = fileName;
    std::string message = refusalOf(fileName);
    if (message.empty())
        message = impl_->parse(fileName);
    if (!message.empty()) {
        // The tree has to go before Terminate, which ends the library that it was built with.
        impl_->parser.reset();
        XMLPlatformUtils::Terminate();
        throw Error(message);
    }
}

XMLParser::~XMLParser() {
    impl_->stack.clear();
    impl_->parser.reset();
    XMLPlatformUtils::Terminate();
}

// Takes the first match in document order at any depth. The old path is dropped first, so after a
// false return there is no current node.
bool XMLParser::selectTag(const std::string& tag) {
    impl_->stack.clear();
    const XString name(tag);
    DOMNodeList* list = impl_->document()->getElementsByTagName(name.get());
    if (list == nullptr || list->getLength() == 0)
        return false;
    // Collected from the match upwards and then reversed: for Beam inside Plan, path holds Beam,
    // Plan, document and the stack document, Plan, Beam.
    std::vector<DOMNode*> path;
    for (DOMNode* node = list->item(0); node != nullptr; node = node->getParentNode())
        path.push_back(node);
    impl_->stack.assign(path.rbegin(), path.rend());
    return true;
}

bool XMLParser::moveToChild(const std::string& name) {
    return moveToNthChild(name, 0);
}

// n starts at 0 and counts only direct child elements that match; an empty name matches any
// element. With children A, B, A, the call ("A", 1) finds the third. On false the current node
// stays.
bool XMLParser::moveToNthChild(const std::string& name, unsigned n) {
    if (impl_->stack.empty())
        throw Error("Cannot move to next child node if there is no current node.");
    const XString wanted(name);
    unsigned matches = 0;
    for (DOMNode* child = impl_->stack.back()->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        if (!name.empty() && !XMLString::equals(child->getNodeName(), wanted.get()))
            continue;
        if (matches == n) {
            impl_->stack.push_back(child);
            return true;
        }
        ++matches;
    }
    return false;
}

// On false the current node has changed: it is removed from the path, so its parent becomes
// current. A loop over siblings therefore ends at the parent and needs no moveToParent.
bool XMLParser::moveToNextSibling() {
    DOMNode* start = impl_->stack.empty() ? impl_->document() : impl_->stack.back();
    DOMNode* sibling = start->getNextSibling();
    while (sibling != nullptr && sibling->getNodeType() != DOMNode::ELEMENT_NODE)
        sibling = sibling->getNextSibling();
    if (!impl_->stack.empty())
        impl_->stack.pop_back();
    if (sibling == nullptr)
        return false;
    impl_->stack.push_back(sibling);
    return true;
}

bool XMLParser::moveToParent() {
    if (impl_->stack.empty())
        return false;
    impl_->stack.pop_back();
    return true;
}

std::string XMLParser::getName() const {
    if (impl_->stack.empty())
        throw Error("No current node to get name of.");
    return toLocal(impl_->stack.back()->getNodeName());
}

std::string XMLParser::getValue() const {
    if (impl_->stack.empty())
        throw Error("No current node to get value from.");
    return textContent(impl_->stack.back());
}

// A missing attribute and an empty one both give an empty string, and so does the document node,
// which has no attributes.
std::string XMLParser::getAttribute(const std::string& name) const {
    if (impl_->stack.empty())
        throw Error("No current node to get attribute on.");
    const DOMNode* node = impl_->stack.back();
    if (node->getNodeType() != DOMNode::ELEMENT_NODE)
        return std::string();
    const XString attribute(name);
    return toLocal(static_cast<const DOMElement*>(node)->getAttribute(attribute.get()));
}

// Moves the current node to the tag as a side effect, or leaves none. A missing tag and an empty
// one both give an empty string; getMandatoryTagValue tells them apart by throwing.
std::string XMLParser::getTagValue(const std::string& tag) {
    if (!selectTag(tag))
        return std::string();
    return getValue();
}

std::string XMLParser::getMandatoryTagValue(const std::string& tag) {
    if (!selectTag(tag))
        throw Error("Missing " + tag + " Tag in " + impl_->fileName);
    return getValue();
}

// The constructor has already refused a document without a root element, so no null check is
// needed here.
std::string XMLParser::getRootName() const {
    return toLocal(impl_->document()->getDocumentElement()->getTagName());
}

void XMLParser::Impl::checkNames(const std::string& parentTag, const std::string& childTag) {
    if (parentTag.empty())
        throw Error("Cannot generate list of entries for empty (parent) tag value");
    if (childTag.empty())
        throw Error("Cannot generate list of entries for empty (child) tag value");
}

// index starts at 0 and follows document order at any depth: with three Beam elements, 2 is the
// last valid index and 3 throws. The negative check comes before the cast to the unsigned
// XMLSize_t.
DOMElement* XMLParser::Impl::nthElement(const std::string& tag, int index) const {
    const XString name(tag);
    DOMNodeList* list = document()->getElementsByTagName(name.get());
    if (index < 0 || list == nullptr || static_cast<XMLSize_t>(index) >= list->getLength())
        throw Error("Requested instance " + std::to_string(index) + " of tag " + tag +
                    " not available in " + fileName);
    return static_cast<DOMElement*>(list->item(static_cast<XMLSize_t>(index)));
}

// Searches all levels below the parent, not just its direct children, so a Point inside a Segment
// inside a Beam is found from the Beam too.
DOMElement* XMLParser::Impl::nthDescendant(const std::string& parentTag, int parentIndex,
                                           const std::string& childTag, int childIndex) const {
    DOMElement* parent = nthElement(parentTag, parentIndex);
    const XString name(childTag);
    DOMNodeList* list = parent->getElementsByTagName(name.get());
    if (childIndex < 0 || list == nullptr ||
        static_cast<XMLSize_t>(childIndex) >= list->getLength())
        throw Error("Requested instance " + std::to_string(childIndex) + " of child tag " +
                    childTag + " to parent tag " + parentTag + " not available in " + fileName);
    return static_cast<DOMElement*>(list->item(static_cast<XMLSize_t>(childIndex)));
}

std::string XMLParser::getChildAttribute(const std::string& parentTag, int parentIndex,
                                         const std::string& childTag, int childIndex,
                                         const std::string& attribute) const {
    Impl::checkNames(parentTag, childTag);
    if (attribute.empty())
        throw Error("Cannot retrieve attribute for empty (attribute) tag");
    const DOMElement* child = impl_->nthDescendant(parentTag, parentIndex, childTag, childIndex);
    const XString name(attribute);
    return toLocal(child->getAttribute(name.get()));
}

// Counts matches at any depth, as nthDescendant does, so the indices 0 to count - 1 are valid for
// getChildText and getChildAttribute. No match gives 0, while a missing parent throws.
int XMLParser::countChildren(const std::string& parentTag, int parentIndex,
                             const std::string& childTag) const {
    Impl::checkNames(parentTag, childTag);
    DOMElement* parent = impl_->nthElement(parentTag, parentIndex);
    const XString name(childTag);
    DOMNodeList* list = parent->getElementsByTagName(name.get());
    const XMLSize_t count = list == nullptr ? 0 : list->getLength();
    return count > static_cast<XMLSize_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

// Joins the text of all levels below the child, as getValue does for the current node.
std::string XMLParser::getChildText(const std::string& parentTag, int parentIndex,
                                    const std::string& childTag, int childIndex) const {
    Impl::checkNames(parentTag, childTag);
    return textContent(impl_->nthDescendant(parentTag, parentIndex, childTag, childIndex));
}
