import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent, h } from 'vue'
import IframeView from './IframeView.vue'
import { embeddableLink, setIframeRouteReader } from './routeTabs'

describe('embedded pages', () => {
  afterEach(() => setIframeRouteReader(() => null))

  it.each([
    ['https://docs.example/a?b=1', 'https://docs.example/a?b=1'],
    ['http://intranet.example', 'http://intranet.example/'],
    ['javascript:alert(1)', undefined],
    ['data:text/html,hi', undefined],
    ['/relative', undefined],
    ['/files/help/index.html', 'http://corvane.localhost/files/help/index.html'],
    ['//files/help', undefined],
    ['/files//evil.example/x', undefined],
    [undefined, undefined],
  ])('%s embeds as %s', (link, expected) => {
    expect(embeddableLink(link, 'http://corvane.localhost')).toBe(expected)
  })

  it('shows the stored link of the current path', async () => {
    setIframeRouteReader(() => JSON.stringify([{ path: '/ext/docs', meta: { link: 'https://docs.example/' } }]))
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/ext/docs', component: IframeView },
        { path: '/ext/none', component: IframeView },
      ],
    })
    const Root = defineComponent({ setup: () => () => h(router.options.routes[0].component as never) })
    await router.push('/ext/docs')
    const wrapper = mount(Root, { global: { plugins: [router] } })
    await flushPromises()
    expect(wrapper.find('iframe').attributes('src')).toBe('https://docs.example/')
    await router.push('/ext/none')
    await flushPromises()
    expect(wrapper.find('iframe').exists()).toBe(false)
    expect(wrapper.text()).toContain('未找到该页面的外链地址')
  })
})
