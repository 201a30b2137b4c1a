var genorraSearchIndex = {"documents": [
{% for d in documents %}{"title": "{{ d.title|jstring }}", "url": "{{ d.url|relativeurl|jstring }}"}{% if not loop.last %},
{% /if %}{% /for %}
], "terms": {
{% for t in terms %}"~{{ t.id|jstring }}": [{{ t.documents|join:"," }}]{% if not loop.last %},
{% /if %}{% /for %}
}};
